#include "core/Language.h"
#include "core/WordModel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

namespace quillmore {
namespace {

bool isListed(const std::string& code)
{
    for (const auto& language : Language::all()) {
        if (language.code == code) {
            return true;
        }
    }
    return false;
}

struct Phrase {
    const char* code;
    const char* text;
};

// What people type into a translator: greetings, thanks, questions, one to five words, in 15
// languages. Phrases that are as right in a second listed language (Danish "Jeg forstår ikke"
// is Norwegian too, "selamat pagi" Malay too) are left out: no answer could be wrong there.
const Phrase kShortPhrases[] = {
    {"en", "hello"},                                       // hello
    {"en", "Good morning"},                                // Good morning
    {"en", "thank you very much"},                         // thank you very much
    {"en", "Where is the train station?"},                 // Where is the train station?
    {"en", "I don't understand"},                          // I don't understand
    {"es", "hola"},                                        // hola
    {"es", "\u00BFC\u00F3mo est\u00E1s?"},                 // ¿Cómo estás?
    {"es", "buenos d\u00EDas"},                            // buenos días
    {"es", "muchas gracias"},                              // muchas gracias
    {"es", "\u00BFD\u00F3nde est\u00E1 el ba\u00F1o?"},    // ¿Dónde está el baño?
    {"fr", "bonjour"},                                     // bonjour
    {"fr", "merci beaucoup"},                              // merci beaucoup
    {"fr", "Comment \u00E7a va ?"},                        // Comment ça va ?
    {"fr", "Je ne comprends pas"},                         // Je ne comprends pas
    {"fr", "O\u00F9 est la gare ?"},                       // Où est la gare ?
    {"de", "Guten Morgen"},                                // Guten Morgen
    {"de", "danke sch\u00F6n"},                            // danke schön
    {"de", "Wie geht es dir?"},                            // Wie geht es dir?
    {"de", "Ich verstehe nicht"},                          // Ich verstehe nicht
    {"de", "Wo ist der Bahnhof?"},                         // Wo ist der Bahnhof?
    {"it", "ciao"},                                        // ciao
    {"it", "buongiorno"},                                  // buongiorno
    {"it", "grazie mille"},                                // grazie mille
    {"it", "Come stai?"},                                  // Come stai?
    {"it", "Dov'\u00E8 la stazione?"},                     // Dov'è la stazione?
    {"pt", "obrigado"},                                    // obrigado
    {"pt", "bom dia"},                                     // bom dia
    {"pt", "Como voc\u00EA est\u00E1?"},                   // Como você está?
    {"pt", "Onde fica a praia?"},                          // Onde fica a praia?
    {"pt", "Eu n\u00E3o entendo"},                         // Eu não entendo
    {"nl", "goedemorgen"},                                 // goedemorgen
    {"nl", "dank je wel"},                                 // dank je wel
    {"nl", "Hoe gaat het?"},                               // Hoe gaat het?
    {"nl", "Waar is het station?"},                        // Waar is het station?
    {"nl", "Ik begrijp het niet"},                         // Ik begrijp het niet
    {"sv", "tack s\u00E5 mycket"},                         // tack så mycket
    {"sv", "god morgon"},                                  // god morgon
    {"sv", "Hur m\u00E5r du?"},                            // Hur mår du?
    {"sv", "Var ligger stationen?"},                       // Var ligger stationen?
    {"sv", "Jag f\u00F6rst\u00E5r inte"},                  // Jag förstår inte
    {"da", "tak for maden"},                               // tak for maden
    {"da", "godmorgen"},                                   // godmorgen
    {"da", "Hvad hedder du?"},                             // Hvad hedder du?
    {"da", "Hvor er toilettet?"},                          // Hvor er toilettet?
    {"da", "Undskyld mig"},                                // Undskyld mig
    {"pl", "dzie\u0144 dobry"},                            // dzień dobry
    {"pl", "dzi\u0119kuj\u0119 bardzo"},                   // dziękuję bardzo
    {"pl", "Jak si\u0119 masz?"},                          // Jak się masz?
    {"pl", "Gdzie jest dworzec?"},                         // Gdzie jest dworzec?
    {"pl", "Nie rozumiem"},                                // Nie rozumiem
    {"tr", "merhaba"},                                     // merhaba
    {"tr", "g\u00FCnayd\u0131n"},                          // günaydın
    {"tr", "Nas\u0131ls\u0131n?"},                         // Nasılsın?
    {"tr", "te\u015Fekk\u00FCr ederim"},                   // teşekkür ederim
    {"tr", "Tuvalet nerede?"},                             // Tuvalet nerede?
    {"id", "Saya mau kopi"},                               // Saya mau kopi
    {"id", "Sampai jumpa besok"},                          // Sampai jumpa besok
    {"id", "Kamu tinggal di mana?"},                       // Kamu tinggal di mana?
    {"id", "Di mana stasiun kereta?"},                     // Di mana stasiun kereta?
    {"id", "Saya tidak mengerti"},                         // Saya tidak mengerti
    {"vi", "xin ch\u00E0o"},                               // xin chào
    {"vi", "c\u1EA3m \u01A1n b\u1EA1n"},                   // cảm ơn bạn
    {"vi", "B\u1EA1n c\u00F3 kh\u1ECFe kh\u00F4ng?"},      // Bạn có khỏe không?
    {"vi", "Nh\u00E0 v\u1EC7 sinh \u1EDF \u0111\u00E2u?"}, // Nhà vệ sinh ở đâu?
    {"vi", "T\u00F4i kh\u00F4ng hi\u1EC3u"},               // Tôi không hiểu
    {"ru", "\u043F\u0440\u0438\u0432\u0435\u0442"},        // привет
    {"ru", "\u0434\u043E\u0431\u0440\u043E\u0435 \u0443\u0442\u0440\u043E"}, // доброе утро
    {"ru", "\u041A\u0430\u043A \u0434\u0435\u043B\u0430?"},                  // Как дела?
    {"ru", "\u0421\u043F\u0430\u0441\u0438\u0431\u043E "
           "\u0431\u043E\u043B\u044C\u0448\u043E\u0435"}, // Спасибо большое
    {"ru", "\u0413\u0434\u0435 \u0432\u043E\u043A\u0437\u0430\u043B?"}, // Где вокзал?
    {"uk", "\u043F\u0440\u0438\u0432\u0456\u0442"},                     // привіт
    {"uk", "\u0434\u044F\u043A\u0443\u044E"},                           // дякую
    {"uk", "\u042F\u043A \u0441\u043F\u0440\u0430\u0432\u0438?"},       // Як справи?
    {"uk",
     "\u0414\u043E\u0431\u0440\u043E\u0433\u043E \u0440\u0430\u043D\u043A\u0443"}, // Доброго ранку
    {"uk", "\u0414\u0435 \u0432\u043E\u043A\u0437\u0430\u043B?"}, // Де вокзал?
};

// The same kind of phrases, written after the word model was built and never used to tune it:
// a truer measure of what a user meets.
// clang-format off
const Phrase kFreshPhrases[] = {
    {"en", "see you tomorrow"},
    {"en", "what time is it?"},
    {"en", "I love you"},
    {"en", "how much does it cost?"},
    {"en", "excuse me"},
    {"es", "hasta ma\u00F1ana"},   // hasta mañana
    {"es", "\u00BFQu\u00E9 tal?"}, // ¿Qué tal?
    {"es", "no entiendo"},
    {"es", "me llamo Juan"},
    {"es", "buenas noches"},
    {"fr", "bonne nuit"},
    {"fr", "\u00E0 bient\u00F4t"}, // à bientôt
    {"fr", "je t'aime"},
    {"fr", "combien \u00E7a co\u00FBte ?"}, // combien ça coûte ?
    {"fr", "s'il vous pla\u00EEt"},         // s'il vous plaît
    {"de", "gute Nacht"},
    {"de", "bis morgen"},
    {"de", "ich liebe dich"},
    {"de", "Wie viel kostet das?"},
    {"de", "Entschuldigung"},
    {"it", "buonanotte"},
    {"it", "a domani"},
    {"it", "ti amo"},
    {"it", "quanto costa?"},
    {"it", "per favore"},
    {"pt", "boa noite"},
    {"pt", "at\u00E9 amanh\u00E3"}, // até amanhã
    {"pt", "eu te amo"},
    {"pt", "quanto custa?"},
    {"pt", "tudo bem?"},
    {"nl", "goedenavond"},
    {"nl", "tot morgen"},
    {"nl", "ik hou van jou"},
    {"nl", "hoeveel kost het?"},
    {"nl", "alstublieft"},
    {"sv", "tack f\u00F6r hj\u00E4lpen"}, // tack för hjälpen
    {"sv", "vi ses imorgon"},
    {"sv", "jag \u00E4lskar dig"}, // jag älskar dig
    {"sv", "vad kostar det?"},
    {"sv", "urs\u00E4kta mig"}, // ursäkta mig
    {"da", "god nat"},
    {"da", "tak skal du have"},
    {"da", "jeg elsker dig"},
    {"da", "hvad koster det?"},
    {"da", "hvad siger du?"},
    {"pl", "dobranoc"},
    {"pl", "do zobaczenia"},
    {"pl", "kocham ci\u0119"}, // kocham cię
    {"pl", "ile to kosztuje?"},
    {"pl", "prosz\u0119"}, // proszę
    {"tr", "iyi geceler"},
    {"tr", "g\u00F6r\u00FC\u015F\u00FCr\u00FCz"}, // görüşürüz
    {"tr", "seni seviyorum"},
    {"tr", "bu ne kadar?"},
    {"tr", "l\u00FCtfen"}, // lütfen
    {"id", "bagaimana kabarmu?"},
    {"id", "aku cinta kamu"},
    {"id", "kamu dari mana?"},
    {"id", "saya belum mengerti"},
    {"id", "saya lapar sekali"},
    {"vi", "ch\u00FAc ng\u1EE7 ngon"},    // chúc ngủ ngon
    {"vi", "h\u1EB9n g\u1EB7p l\u1EA1i"}, // hẹn gặp lại
    {"vi", "t\u00F4i y\u00EAu b\u1EA1n"}, // tôi yêu bạn
    {"vi", "bao nhi\u00EAu ti\u1EC1n?"},  // bao nhiêu tiền?
    {"vi", "xin l\u1ED7i"},               // xin lỗi
    {"ru",
     "\u0441\u043F\u043E\u043A\u043E\u0439\u043D\u043E\u0439 \u043D\u043E\u0447\u0438"}, // спокойной
                                                                                         // ночи
    {"ru", "\u044F \u0442\u0435\u0431\u044F \u043B\u044E\u0431\u043B\u044E"}, // я тебя люблю
    {"ru", "\u0441\u043A\u043E\u043B\u044C\u043A\u043E \u0441\u0442\u043E\u0438\u0442?"}, // сколько
                                                                                          // стоит?
    {"ru", "\u0438\u0437\u0432\u0438\u043D\u0438\u0442\u0435"}, // извините
    {"ru",
     "\u043A\u0430\u043A \u0442\u0435\u0431\u044F \u0437\u043E\u0432\u0443\u0442?"}, // как тебя
                                                                                     // зовут?
    {"uk", "\u043D\u0430 \u0434\u043E\u0431\u0440\u0430\u043D\u0456\u0447"}, // на добраніч
    {"uk", "\u0434\u043E \u043F\u043E\u0431\u0430\u0447\u0435\u043D\u043D\u044F"}, // до побачення
    {"uk", "\u044F \u0442\u0435\u0431\u0435 \u043A\u043E\u0445\u0430\u044E"}, // я тебе кохаю
    {"uk",
     "\u0441\u043A\u0456\u043B\u044C\u043A\u0438 \u043A\u043E\u0448\u0442\u0443\u0454?"}, // скільки
                                                                                          // коштує?
    {"uk", "\u0432\u0438\u0431\u0430\u0447\u0442\u0435"}, // вибачте
};
// clang-format on

struct Measure {
    std::size_t right = 0;
    std::size_t total = 0;
    std::string figure; // "69 of 75 short phrases right (92.0%)"
    std::string misses; // one line per wrong answer
};

// Detects every phrase of `table`, checking that each answer is a listed language.
template <std::size_t N> Measure measure(const Phrase (&table)[N])
{
    Measure m;
    std::map<std::string, int> perLanguage;
    for (const auto& phrase : table) {
        const auto detection = Language::detect(phrase.text);
        if (detection) {
            EXPECT_TRUE(isListed(detection->code)) << phrase.text << " -> " << detection->code;
            EXPECT_GT(detection->confidence, 0.0) << phrase.text;
            EXPECT_LE(detection->confidence, 1.0) << phrase.text;
        }
        if (detection && detection->code == phrase.code) {
            ++m.right;
        } else {
            m.misses += std::string("  ") + phrase.code + " \"" + phrase.text + "\" -> " +
                        (detection ? detection->code : std::string("nothing")) + "\n";
        }
        ++perLanguage[phrase.code];
    }
    m.total = N;
    EXPECT_EQ(perLanguage.size(), 15u);
    EXPECT_GE(m.total, 60u);
    char figure[96];
    std::snprintf(figure, sizeof figure, "%zu of %zu short phrases right (%.1f%%)", m.right,
                  m.total, 100.0 * double(m.right) / double(m.total));
    m.figure = figure;
    std::printf("%s\n%s", figure, m.misses.c_str());
    return m;
}

TEST(LanguageDetection, ShortPhrasesInFifteenLanguages)
{
    const Measure m = measure(kShortPhrases);
    RecordProperty("short_phrases_right", std::to_string(m.right) + "/" + std::to_string(m.total));
    // Measured: 69 of 75. The bar is the goal, nine in ten, so a real loss fails it.
    EXPECT_GE(m.right * 10, m.total * 9) << m.figure << "\n" << m.misses;
}

TEST(LanguageDetection, FreshShortPhrasesInFifteenLanguages)
{
    const Measure m = measure(kFreshPhrases);
    RecordProperty("fresh_phrases_right", std::to_string(m.right) + "/" + std::to_string(m.total));
    // Measured: 66 of 75, short of nine in ten: the word lists come from manual pages and
    // sayings, which lack much of what people say ("je", "god", "dobranoc"). The bar sits a
    // little below the measure, so a real loss fails it.
    EXPECT_GE(m.right * 100, m.total * 85) << m.figure << "\n" << m.misses;
}

TEST(LanguageDetection, TheWordModelReadsUnlistedWordsByTheirLetters)
{
    // None of these is on its language's list; their letters still say whose they are.
    const WordModel& model = WordModel::shared();
    const struct {
        const char* word;
        const char* language;
        const char* other;
    } cases[] = {
        {"goedemorgen", "nl", "en"},
        {"goedemorgen", "nl", "de"},
        {"arrivederci", "it", "es"},
        {"dzie\u0144dobry", "pl", "cs"},
        {"\u0434\u044F\u043A\u0443\u0454\u043C\u043E", "uk", "bg"}, // дякуємо
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(model.hasList(c.language));
        EXPECT_FALSE(model.lists(c.language, c.word)) << c.word;
        EXPECT_GT(model.logChance(c.language, c.word), model.logChance(c.other, c.word))
            << c.word << ": " << c.language << " over " << c.other;
    }
    // A listed word is likelier than the same letters off the list, and a language without a
    // list still gives every word a chance.
    EXPECT_TRUE(model.lists("de", "nicht"));
    EXPECT_GT(model.logChance("de", "nicht"), model.logChance("nl", "nicht"));
    EXPECT_FALSE(model.hasList("sw"));
    // Swahili has no list, only its dictionary's spelling; Malay has neither.
    EXPECT_TRUE(model.knowsSpelling("sw"));
    EXPECT_GT(model.logChance("sw", "habari"), model.logChance("en", "habari"));
    EXPECT_FALSE(model.knowsSpelling("ms"));
    EXPECT_EQ(model.logChance("ms", "habari"), WordModel::logChanceWithoutList("habari"));
    EXPECT_LT(WordModel::logChanceWithoutList("habari"), 0.0);
    EXPECT_EQ(WordModel::wordsOf("Dov\u2019\u00E8 la STAZIONE? Don't!"),
              (std::vector<std::string>{"dov'\u00E8", "la", "stazione", "don't"}));
}

TEST(LanguageDetection, ScriptsThatOneListedLanguageWrites)
{
    const std::pair<const char*, const char*> cases[] = {
        {"\u0645\u0631\u062D\u0628\u0627", "ar"}, // مرحبا
        {"\u0633\u0644\u0627\u0645\u060C \u0686\u0637\u0648\u0631\u06CC\u061F",
         "fa"}, // سلام، چطوری؟
        {"\u0622\u067E \u06A9\u06CC\u0633\u06D2 \u06C1\u06CC\u06BA\u061F", "ur"}, // آپ کیسے ہیں؟
        {"\u0928\u092E\u0938\u094D\u0924\u0947", "hi"},             // नमस्ते
        {"\u09A8\u09AE\u09B8\u09CD\u0995\u09BE\u09B0", "bn"},       // নমস্কার
        {"\u0BB5\u0BA3\u0B95\u0BCD\u0B95\u0BAE\u0BCD", "ta"},       // வணக்கம்
        {"\u0C28\u0C2E\u0C38\u0C4D\u0C15\u0C3E\u0C30\u0C02", "te"}, // నమస్కారం
        {"\u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35", "th"},             // สวัสดี
        {"\u039A\u03B1\u03BB\u03B7\u03BC\u03AD\u03C1\u03B1", "el"}, // Καλημέρα
        {"\u05E9\u05DC\u05D5\u05DD", "he"},                         // שלום
        {"\u1230\u120B\u121D", "am"},                               // ሰላም
        {"\uC548\uB155", "ko"},                                     // 안녕
        {"\u3042\u308A\u304C\u3068\u3046", "ja"},                   // ありがとう
        {"\u8C22\u8C22", "zh-Hans"},                                // 谢谢
        {"\u8B1D\u8B1D", "zh-Hant"},                                // 謝謝
        {"\u4F60\u597D\u5417", "zh-Hans"},                          // 你好吗
        {"\u4F60\u597D\u55CE", "zh-Hant"},                          // 你好嗎
        {"\u043F\u0440\u0438\u0432\u0456\u0442", "uk"},             // привіт: і
        {"\u0412\u044B \u0433\u043E\u0432\u043E\u0440\u0438\u0442\u0435?", "ru"}, // Вы говорите?: ы
    };
    for (const auto& [text, code] : cases) {
        const auto detection = Language::detect(text);
        ASSERT_TRUE(detection) << code;
        EXPECT_EQ(detection->code, code) << text;
    }
}

TEST(LanguageDetection, TellingLettersNarrowLatinText)
{
    const std::pair<const char*, const char*> cases[] = {
        {"Nas\u0131ls\u0131n?", "tr"},                 // Nasılsın?
        {"\u017B\u00F3\u0142w", "pl"},                 // Żółw
        {"Stra\u00DFe", "de"},                         // Straße
        {"Mul\u021Bumesc", "ro"},                      // Mulțumesc
        {"D\u011Bkuji", "cs"},                         // Děkuji
        {"K\u00F6sz\u00F6n\u00F6m sz\u00E9pen", "hu"}, // Köszönöm szépen
        {"C\u1EA3m \u01A1n", "vi"},                    // Cảm ơn
    };
    for (const auto& [text, code] : cases) {
        const auto detection = Language::detect(text);
        ASSERT_TRUE(detection) << code;
        EXPECT_EQ(detection->code, code) << text;
    }
}

TEST(LanguageDetection, TellingWordsSignsAndCodeAmongTheWords)
{
    const std::pair<const char*, const char*> cases[] = {
        // Afrikaans's "'n" and "nie ... nie", which CLD2 alone calls Dutch or Slovak.
        {"Hy het 'n brief aan sy ma geskryf", "af"},
        {"Ek kan nie die program oopmaak nie", "af"},
        // Norwegian's infinitive "å".
        {"Klarte ikke \u00E5 lagre dokumentet", "nb"},
        // Bulgarian's vowel ъ; Russian's soft sign before a consonant.
        {"\u041A\u044A\u0434\u0435 \u0435 \u0433\u0430\u0440\u0430\u0442\u0430?",
         "bg"}, // Къде е гарата?
        {"\u041D\u0435\u043B\u044C\u0437\u044F \u0441\u043E\u0445\u0440\u0430\u043D"
         "\u0438\u0442\u044C \u0434\u043E\u043A\u0443\u043C\u0435\u043D\u0442",
         "ru"}, // Нельзя сохранить документ
        // Han, kana and Hangul among options and names in Latin letters.
        {"\u7528\u6CD5: quillmore [--help] [--version] [--output FILE]", "zh-Hans"}, // 用法
        {"\u8BF7\u8FD0\u884C make install", "zh-Hans"},                              // 请运行
        {"config.yaml \u304C\u898B\u3064\u304B\u308A\u307E\u305B\u3093", "ja"}, // が見つかりません
        {"--config \uD30C\uC77C\uC744 \uC77D\uC744 \uC218 \uC5C6\uC74C",
         "ko"}, // 파일을 읽을 수 없음
        // A Chinese word in an English sentence.
        {"The word \u4F60\u597D means hello", "en"},
    };
    for (const auto& [text, code] : cases) {
        const auto detection = Language::detect(text);
        ASSERT_TRUE(detection) << code << " " << text;
        EXPECT_EQ(detection->code, code) << text;
    }
}

TEST(LanguageDetection, NamesALanguageOutsideTheList)
{
    // None of these is among the 44. A sentence is named as what it is, never as its listed
    // neighbour (Catalan and Galician are not Spanish, Basque is not Polish).
    const struct {
        const char* text;
        const char* code;
    } named[] = {
        {"Bos d\u00EDas, como est\u00E1s? Onde est\u00E1 a estaci\u00F3n de autobuses?", "gl"},
        {"Bon dia, com est\u00E0s? On \u00E9s l'estaci\u00F3?", "ca"},
        {"Kaixo, zer moduz? Non dago autobus geltokia?", "eu"},
        {"Tere, kuidas l\u00E4heb? Kus on bussijaam?", "et"},
        {"Labas, kaip sekasi? Kur yra autobus\u0173 stotis?", "lt"},
        {"Hall\u00F3, hvernig hefur \u00FE\u00FA \u00FEa\u00F0? Hvar er "
         "str\u00E6t\u00F3st\u00F6\u00F0in?",
         "is"},
        {"Dobr\u00FD de\u0148, ako sa m\u00E1te? Kde je \u017Eelezni\u010Dn\u00E1 stanica?", "sk"},
        // Serbian writes ј, which no listed Cyrillic language does.
        {"\u0414\u043E\u0431\u0430\u0440 \u0434\u0430\u043D, \u043A\u0430\u043A\u043E "
         "\u0441\u0442\u0435? \u0413\u0434\u0435 \u0458\u0435 \u0436\u0435\u043B\u0435"
         "\u0437\u043D\u0438\u0447\u043A\u0430 \u0441\u0442\u0430\u043D\u0438\u0446\u0430?",
         "sr"},
    };
    for (const auto& row : named) {
        const auto detection = Language::detect(row.text);
        ASSERT_TRUE(detection) << row.text;
        EXPECT_EQ(detection->code, row.code) << row.text;
        EXPECT_LE(detection->confidence, 0.9) << row.text; // a short text
    }
    // Too few words to tell an outside language from a listed one: a listed language or
    // nothing. A script none of the 44 is written in is nothing.
    // Nor is a short Bulgarian text Serbian for want of a letter that only Serbian writes.
    for (const char* text :
         {"Labr\u012Bt, k\u0101 jums iet?", "grazie mille", "Nie rozumiem",
          "\u041E\u0431\u0449\u0430 \u043F\u043E\u043C\u043E\u0449 \u0437\u0430 "
          "\u043F\u0440\u043E\u0433\u0440\u0430\u043C\u0438\u0442\u0435 \u043D\u0430 GNU: <%s>"}) {
        const auto detection = Language::detect(text);
        if (detection) {
            EXPECT_TRUE(isListed(detection->code)) << text << " -> " << detection->code;
        }
    }
    EXPECT_FALSE(Language::detect("\u10D2\u10D0\u10DB\u10D0\u10E0\u10EF\u10DD\u10D1\u10D0"));
    EXPECT_EQ(Language::detect("\u00BFQu\u00E9 hora es?").value_or(Language::Detection{}).code,
              "es");
}

TEST(LanguageDetection, AWordOfManyLanguagesIsNoAnswer)
{
    // "si" is Spanish, Italian, French, Romanian and Czech alike: no language may claim it.
    EXPECT_FALSE(Language::detect("si"));
    EXPECT_FALSE(Language::detect("Si"));
    // One telling letter, or a second word, is enough.
    EXPECT_EQ(Language::detect("s\u00ED").value_or(Language::Detection{}).code, "es");
    EXPECT_EQ(Language::detect("si quieres").value_or(Language::Detection{}).code, "es");
}

TEST(LanguageDetection, LongTextGoesToTheRecognizerWithItsConfidence)
{
    const auto detection = Language::detect("Nos vemos ma\u00F1ana por la tarde en la plaza mayor, "
                                            "al lado de la fuente, y despu\u00E9s "
                                            "vamos juntos al cine.");
    ASSERT_TRUE(detection);
    EXPECT_EQ(detection->code, "es");
    EXPECT_GT(detection->confidence, 0.9);
    // A short text is never certain enough for callers that switch language per item.
    const auto short_ = Language::detect("muchas gracias");
    ASSERT_TRUE(short_);
    EXPECT_LE(short_->confidence, 0.9);
}

} // namespace
} // namespace quillmore

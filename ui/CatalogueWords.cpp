// The sentences made below the window that the window shows (error banners, notes, the
// screen's status), and the names of the languages, as the catalogues list them: the window
// translates each by its English text (translatedSentence, languageName). A sentence added to
// the error catalogue or to a layer's failures is added here too, then to the catalogues with
// the update_translations target.
#include "Translations.h"

#include <QtGlobal>

namespace quillmore {

// Long sentences are split over lines as adjacent literals, which the check for a missing comma
// takes for a fault.
// NOLINTBEGIN(bugprone-suspicious-missing-comma)

const std::vector<const char*>& catalogueSentences()
{
    // QT_TRANSLATE_NOOP marks a text for the tool that fills the catalogues and leaves just the
    // English text in the code. "Catalogue" is therefore not stored in the list, and a lookup has
    // to name that context again. The whole text is the key: a changed comma or a lost space where
    // two literals join makes a new key that the existing translations don't answer to. None of
    // these texts has a %1 marker, so they can be compared whole; those with markers belong in
    // catalogueTemplates. A comma forgotten between two entries joins them into one without a
    // compile error.
    static const std::vector<const char*> sentences = {
        QT_TRANSLATE_NOOP("Catalogue",
                          "Free mode still works with the languages you've downloaded."),
        QT_TRANSLATE_NOOP(
            "Catalogue",
            "There isn't enough memory for this. Close other programs or try a smaller file."),
        QT_TRANSLATE_NOOP("Catalogue", "Something went wrong on our side. Try again."),
        QT_TRANSLATE_NOOP("Catalogue", "You're offline, so it fell asleep."),
        QT_TRANSLATE_NOOP("Catalogue", "We can't read this language yet."),
        QT_TRANSLATE_NOOP("Catalogue", "Which language is this?"),
        QT_TRANSLATE_NOOP("Catalogue", "Slow down a little."),
        QT_TRANSLATE_NOOP("Catalogue", "We looked everywhere."),
        QT_TRANSLATE_NOOP(
            "Catalogue",
            "We can't tell from this much text. Pick the language yourself and we'll carry on."),
        QT_TRANSLATE_NOOP(
            "Catalogue",
            "AI mode needs your own Claude key. Add it in Settings, or switch to Free."),
        QT_TRANSLATE_NOOP(
            "Catalogue",
            "Claude needs a short break. Your text is safe, so try again in a minute."),
        QT_TRANSLATE_NOOP("Catalogue", "We couldn't find any words to translate here."),
        QT_TRANSLATE_NOOP("Catalogue",
                          "We couldn't save the download. Check that your disk has room."),
        QT_TRANSLATE_NOOP("Catalogue", "This file is damaged or isn't a valid archive."),
        QT_TRANSLATE_NOOP("Catalogue", "Password-protected files aren't supported."),
        QT_TRANSLATE_NOOP(
            "Catalogue",
            "This archive unpacks to more than we can hold in memory, so we can't open it."),
        QT_TRANSLATE_NOOP("Catalogue", "Unsupported compression in archive."),
        QT_TRANSLATE_NOOP("Catalogue", "A file name is too long to put in an archive."),
        QT_TRANSLATE_NOOP(
            "Catalogue",
            "We couldn't start the free engine's translator. Reinstall Quillmore and try again."),
        QT_TRANSLATE_NOOP(
            "Catalogue",
            "We couldn't start speech recognition. Reinstall Quillmore and try again."),
        QT_TRANSLATE_NOOP("Catalogue",
                          "The weights file is damaged or isn't a PyTorch checkpoint."),
        QT_TRANSLATE_NOOP(
            "Catalogue",
            "The weights file holds something other than named tensors, so it can't be read."),
        QT_TRANSLATE_NOOP("Catalogue", "The weights file can't be opened."),
        QT_TRANSLATE_NOOP("Catalogue", "The weights file can't be read."),
        QT_TRANSLATE_NOOP(
            "Catalogue", "We couldn't write the converted weights. Check that your disk has room."),
        QT_TRANSLATE_NOOP(
            "Catalogue",
            "The weights file was saved on a big-endian machine, which this program doesn't read."),
        QT_TRANSLATE_NOOP("Catalogue", "The weights file's tensors would unpack to far more than "
                                       "the file holds, so it can't be read."),
        QT_TRANSLATE_NOOP(
            "Catalogue",
            "The installed translation pair stopped working. Try again, or reinstall it."),
        QT_TRANSLATE_NOOP("Catalogue",
                          "Claude chose not to translate this. Free mode may still work."),
        QT_TRANSLATE_NOOP("Catalogue",
                          "This is too long for us in one go. Split it and try again."),
        QT_TRANSLATE_NOOP("Catalogue", "Claude didn't accept your key. Check it in Settings."),
        QT_TRANSLATE_NOOP("Catalogue",
                          "We lost the meaning halfway. Your text is safe, so try again."),
        QT_TRANSLATE_NOOP("Catalogue",
                          "A language pack translates between two different languages."),
        QT_TRANSLATE_NOOP("Catalogue",
                          "We couldn't save the language pack. Check that your disk has room."),
        QT_TRANSLATE_NOOP("Catalogue", "These language packs can't be added from a folder."),
        QT_TRANSLATE_NOOP("Catalogue", "There are no images in this archive."),
        QT_TRANSLATE_NOOP("Catalogue", "We read it but couldn't draw it. Try a smaller picture."),
        QT_TRANSLATE_NOOP("Catalogue", "We couldn't start text recognition. Try again."),
        QT_TRANSLATE_NOOP("Catalogue", "This is an older Office file. Save it as .docx or .pptx in "
                                       "your office program and try that."),
        QT_TRANSLATE_NOOP("Catalogue",
                          "This PDF is locked. Save a copy without the password and try that."),
        QT_TRANSLATE_NOOP("Catalogue", "We couldn't open this PDF. It may be damaged."),
        QT_TRANSLATE_NOOP("Catalogue",
                          "We couldn't make the translated PDF from this file. It may be damaged."),
        QT_TRANSLATE_NOOP("Catalogue", "We couldn't make the translated PDF. Try again."),
        QT_TRANSLATE_NOOP("Catalogue", "We can't read the words in this PDF: they are drawn in a "
                                       "way we can't read, so nothing was translated."),
        QT_TRANSLATE_NOOP("Catalogue",
                          "We couldn't read the text in this file. Try saving it as UTF-8."),
        QT_TRANSLATE_NOOP("Catalogue",
                          "We couldn't open the sound in this file. Try an MP3, M4A or MP4."),
        QT_TRANSLATE_NOOP("Catalogue", "This file has no sound in it."),
        QT_TRANSLATE_NOOP("Catalogue",
                          "We couldn't listen: a part of Quillmore (quillmore_voice.so) is "
                          "missing. Reinstall Quillmore and try again."),
        QT_TRANSLATE_NOOP(
            "Catalogue",
            "We couldn't reach the sound server. Start PulseAudio or PipeWire, then try again."),
        QT_TRANSLATE_NOOP("Catalogue", "The sound server stopped sending sound. Try again."),
        QT_TRANSLATE_NOOP("Catalogue", "The speech model is damaged. Download it again."),
        QT_TRANSLATE_NOOP("Catalogue", "That screen has gone. Pick another one."),
        QT_TRANSLATE_NOOP("Catalogue",
                          "This desktop doesn't let us read the screen. Screen translation works "
                          "on sway and other wlroots desktops, and on X11."),
        QT_TRANSLATE_NOOP("Catalogue", "This desktop lets us read the screen through its "
                                       "compositor (wlroots screen copy)."),
        QT_TRANSLATE_NOOP("Catalogue", "This desktop lets us read the screen through X11."),
        QT_TRANSLATE_NOOP("Catalogue", "There is no screen here that we can read."),
        QT_TRANSLATE_NOOP("Catalogue",
                          "This desktop hands us single pictures of the screen, not a view we can "
                          "keep watching, so live translation can't run here. Translate an area "
                          "once instead."),
        QT_TRANSLATE_NOOP("Catalogue", "This desktop may let us read the screen through its "
                                       "screenshot portal."),
        QT_TRANSLATE_NOOP("Catalogue", "This desktop lets us read the screen through its "
                                       "screenshot portal, which may ask you first."),
        QT_TRANSLATE_NOOP("Catalogue",
                          "The desktop didn't let us take a picture of the screen. Allow it when "
                          "the desktop asks, or in its privacy settings, and try again."),
        QT_TRANSLATE_NOOP("Catalogue", "The desktop didn't answer when we asked for a picture of "
                                       "the screen. Try again."),
        QT_TRANSLATE_NOOP("Catalogue",
                          "The desktop's picture of the screen didn't reach us. Try again."),
        QT_TRANSLATE_NOOP("Catalogue", "We couldn't open this picture. Try a JPEG or PNG."),
        QT_TRANSLATE_NOOP("Catalogue", "Quillmore is already running but isn't answering. Quit it "
                                       "from the tray menu, or end it, and start it again."),
        QT_TRANSLATE_NOOP("Catalogue",
                          "That's too many files to open at once. Open fewer at a time."),
        QT_TRANSLATE_NOOP("Catalogue", "Download language pack"),
        QT_TRANSLATE_NOOP("Catalogue", "Open Settings"),
        QT_TRANSLATE_NOOP("Catalogue", "Pick the language"),
        QT_TRANSLATE_NOOP("Catalogue", "Translating"),
        // What a missing part of Quillmore would have done ("We couldn't %1: ...").
        QT_TRANSLATE_NOOP("Catalogue", "reach the network"),
        QT_TRANSLATE_NOOP("Catalogue", "draw the translation over the picture"),
        QT_TRANSLATE_NOOP("Catalogue", "read text in pictures"),
        QT_TRANSLATE_NOOP("Catalogue", "open sound files"),
        QT_TRANSLATE_NOOP("Catalogue", "open pictures"),
        QT_TRANSLATE_NOOP("Catalogue", "translate PDF files"),
        // The Claude models, as Settings lists them.
        QT_TRANSLATE_NOOP("Catalogue", "Opus 5.6 (best)"),
        QT_TRANSLATE_NOOP("Catalogue", "Sonnet 5.6 (cheaper)"),
        QT_TRANSLATE_NOOP("Catalogue", "Haiku 5.5 (cheapest)"),
        QT_TRANSLATE_NOOP("Catalogue",
                          "There are no pictures in there. Try a CBZ, or a folder of images."),
        QT_TRANSLATE_NOOP("Catalogue", "We couldn't open those photos. Try picking them again."),
    };
    // The list is built at the first call and not changed after that, so callers can share the
    // reference without a lock. The pointers lead to string literals that live as long as the
    // program: nobody frees them, and they may be kept.
    return sentences;
}

// Holds every name twice, 44 on their own and then the same 44 in the same order for use inside a
// sentence, 88 entries in all. Whoever walks it as a list of languages meets each one a second
// time. The two contexts exist because a name can change with its place: French writes "Français"
// alone in a list, but "français" in the middle of a sentence. A new language needs an entry in
// both halves, or one of its two forms has no source text for the catalogues.
const std::vector<const char*>& languageNames()
{
    // The context is gone at run time here too, so the two halves can't be told apart by their
    // text; a lookup has to choose "Language" or "Language in a sentence" by where the name will
    // stand. "Norwegian Bokmål" is the one name with a letter outside ASCII: the source has to
    // stay UTF-8 and the text has to be decoded as UTF-8, as Latin-1 would turn the å into two
    // wrong letters and the key would no longer match.
    static const std::vector<const char*> names = {
        QT_TRANSLATE_NOOP("Language", "Afrikaans"),
        QT_TRANSLATE_NOOP("Language", "Amharic"),
        QT_TRANSLATE_NOOP("Language", "Arabic"),
        QT_TRANSLATE_NOOP("Language", "Bangla"),
        QT_TRANSLATE_NOOP("Language", "Bulgarian"),
        QT_TRANSLATE_NOOP("Language", "Chinese (Simplified)"),
        QT_TRANSLATE_NOOP("Language", "Chinese (Traditional)"),
        QT_TRANSLATE_NOOP("Language", "Czech"),
        QT_TRANSLATE_NOOP("Language", "Danish"),
        QT_TRANSLATE_NOOP("Language", "Dutch"),
        QT_TRANSLATE_NOOP("Language", "English"),
        QT_TRANSLATE_NOOP("Language", "Filipino"),
        QT_TRANSLATE_NOOP("Language", "Finnish"),
        QT_TRANSLATE_NOOP("Language", "French"),
        QT_TRANSLATE_NOOP("Language", "German"),
        QT_TRANSLATE_NOOP("Language", "Greek"),
        QT_TRANSLATE_NOOP("Language", "Hausa"),
        QT_TRANSLATE_NOOP("Language", "Hebrew"),
        QT_TRANSLATE_NOOP("Language", "Hindi"),
        QT_TRANSLATE_NOOP("Language", "Hungarian"),
        QT_TRANSLATE_NOOP("Language", "Igbo"),
        QT_TRANSLATE_NOOP("Language", "Indonesian"),
        QT_TRANSLATE_NOOP("Language", "Italian"),
        QT_TRANSLATE_NOOP("Language", "Japanese"),
        QT_TRANSLATE_NOOP("Language", "Korean"),
        QT_TRANSLATE_NOOP("Language", "Malay"),
        QT_TRANSLATE_NOOP("Language", "Norwegian Bokmål"),
        QT_TRANSLATE_NOOP("Language", "Persian"),
        QT_TRANSLATE_NOOP("Language", "Polish"),
        QT_TRANSLATE_NOOP("Language", "Portuguese"),
        QT_TRANSLATE_NOOP("Language", "Romanian"),
        QT_TRANSLATE_NOOP("Language", "Russian"),
        QT_TRANSLATE_NOOP("Language", "Spanish"),
        QT_TRANSLATE_NOOP("Language", "Swahili"),
        QT_TRANSLATE_NOOP("Language", "Swedish"),
        QT_TRANSLATE_NOOP("Language", "Tamil"),
        QT_TRANSLATE_NOOP("Language", "Telugu"),
        QT_TRANSLATE_NOOP("Language", "Thai"),
        QT_TRANSLATE_NOOP("Language", "Turkish"),
        QT_TRANSLATE_NOOP("Language", "Ukrainian"),
        QT_TRANSLATE_NOOP("Language", "Urdu"),
        QT_TRANSLATE_NOOP("Language", "Vietnamese"),
        QT_TRANSLATE_NOOP("Language", "Yoruba"),
        QT_TRANSLATE_NOOP("Language", "Zulu"),
        // and as they read inside a sentence
        QT_TRANSLATE_NOOP("Language in a sentence", "Afrikaans"),
        QT_TRANSLATE_NOOP("Language in a sentence", "Amharic"),
        QT_TRANSLATE_NOOP("Language in a sentence", "Arabic"),
        QT_TRANSLATE_NOOP("Language in a sentence", "Bangla"),
        QT_TRANSLATE_NOOP("Language in a sentence", "Bulgarian"),
        QT_TRANSLATE_NOOP("Language in a sentence", "Chinese (Simplified)"),
        QT_TRANSLATE_NOOP("Language in a sentence", "Chinese (Traditional)"),
        QT_TRANSLATE_NOOP("Language in a sentence", "Czech"),
        QT_TRANSLATE_NOOP("Language in a sentence", "Danish"),
        QT_TRANSLATE_NOOP("Language in a sentence", "Dutch"),
        QT_TRANSLATE_NOOP("Language in a sentence", "English"),
        QT_TRANSLATE_NOOP("Language in a sentence", "Filipino"),
        QT_TRANSLATE_NOOP("Language in a sentence", "Finnish"),
        QT_TRANSLATE_NOOP("Language in a sentence", "French"),
        QT_TRANSLATE_NOOP("Language in a sentence", "German"),
        QT_TRANSLATE_NOOP("Language in a sentence", "Greek"),
        QT_TRANSLATE_NOOP("Language in a sentence", "Hausa"),
        QT_TRANSLATE_NOOP("Language in a sentence", "Hebrew"),
        QT_TRANSLATE_NOOP("Language in a sentence", "Hindi"),
        QT_TRANSLATE_NOOP("Language in a sentence", "Hungarian"),
        QT_TRANSLATE_NOOP("Language in a sentence", "Igbo"),
        QT_TRANSLATE_NOOP("Language in a sentence", "Indonesian"),
        QT_TRANSLATE_NOOP("Language in a sentence", "Italian"),
        QT_TRANSLATE_NOOP("Language in a sentence", "Japanese"),
        QT_TRANSLATE_NOOP("Language in a sentence", "Korean"),
        QT_TRANSLATE_NOOP("Language in a sentence", "Malay"),
        QT_TRANSLATE_NOOP("Language in a sentence", "Norwegian Bokmål"),
        QT_TRANSLATE_NOOP("Language in a sentence", "Persian"),
        QT_TRANSLATE_NOOP("Language in a sentence", "Polish"),
        QT_TRANSLATE_NOOP("Language in a sentence", "Portuguese"),
        QT_TRANSLATE_NOOP("Language in a sentence", "Romanian"),
        QT_TRANSLATE_NOOP("Language in a sentence", "Russian"),
        QT_TRANSLATE_NOOP("Language in a sentence", "Spanish"),
        QT_TRANSLATE_NOOP("Language in a sentence", "Swahili"),
        QT_TRANSLATE_NOOP("Language in a sentence", "Swedish"),
        QT_TRANSLATE_NOOP("Language in a sentence", "Tamil"),
        QT_TRANSLATE_NOOP("Language in a sentence", "Telugu"),
        QT_TRANSLATE_NOOP("Language in a sentence", "Thai"),
        QT_TRANSLATE_NOOP("Language in a sentence", "Turkish"),
        QT_TRANSLATE_NOOP("Language in a sentence", "Ukrainian"),
        QT_TRANSLATE_NOOP("Language in a sentence", "Urdu"),
        QT_TRANSLATE_NOOP("Language in a sentence", "Vietnamese"),
        QT_TRANSLATE_NOOP("Language in a sentence", "Yoruba"),
        QT_TRANSLATE_NOOP("Language in a sentence", "Zulu"),
    };
    // Each half is in the order of the English names. Translated names sort differently, so a
    // picker in another language can't rely on this order. Compare entries by text and not by
    // pointer: whether two equal literals share one address is up to the compiler.
    return names;
}

// These sentences reach the window with their markers already filled, so the finished text equals
// none of the entries. "We couldn't save notes.txt: the disk is full." has to be recognised by its
// fixed parts, "We couldn't save ", ": " and the full stop, before the translated template can
// take the same values. That is why they are kept apart from catalogueSentences, whose entries are
// compared whole. The fixed wording here has to stay the same, character for character, as where
// the sentence is made.
const std::vector<const char*>& catalogueTemplates()
{
    // The markers are numbered so that a translation may put %2 before %1. Where a template ends
    // in "%2.", the value comes without a full stop of its own; where the marker follows a
    // finished sentence, as in "can't be installed. %2", the value is a sentence itself. In "We
    // couldn't %1: a part of Quillmore (%2) is missing", %1 takes one of the fragments from
    // catalogueSentences, such as "open pictures", which is why those start in lower case and have
    // no full stop. They need translating before they are put in, or English words would stand in
    // the translated sentence.
    static const std::vector<const char*> templates = {
        QT_TRANSLATE_NOOP("Catalogue", "We couldn't save %1: %2."),
        QT_TRANSLATE_NOOP("Catalogue", "We couldn't open %1: %2."),
        QT_TRANSLATE_NOOP("Catalogue", "We couldn't open the folder %1: %2."),
        QT_TRANSLATE_NOOP("Catalogue", "We couldn't read %1: %2."),
        QT_TRANSLATE_NOOP("Catalogue", "%1 is a folder. Choose a file in it to translate."),
        QT_TRANSLATE_NOOP("Catalogue",
                          "We can only translate files, and %1 is a pipe, socket or device."),
        QT_TRANSLATE_NOOP("Catalogue",
                          "%1 is larger than %2, which is more than we can translate at once."),
        QT_TRANSLATE_NOOP("Catalogue", "We couldn't %1: a part of Quillmore (%2) is missing. "
                                       "Reinstall Quillmore and try again."),
        QT_TRANSLATE_NOOP("Catalogue", "The download failed (the server answered %1)."),
        QT_TRANSLATE_NOOP("Catalogue",
                          "Claude had a problem. Your text is safe, so try again. (%1)"),
        QT_TRANSLATE_NOOP("Catalogue", "The archive is damaged (%1)."),
        QT_TRANSLATE_NOOP("Catalogue", "The model hub has no repository called %1."),
        QT_TRANSLATE_NOOP("Catalogue", "The model hub has no %1 in %2 any more. Try again later."),
        QT_TRANSLATE_NOOP("Catalogue", "The language pack %1 can't be installed. %2"),
        QT_TRANSLATE_NOOP("Catalogue", "The speech model can't be installed. %1"),
        QT_TRANSLATE_NOOP("Catalogue", "No %1 speech was found. Check the spoken language."),
    };
    // Some fixed parts overlap: "We couldn't open the folder Scans: no access." fits the template
    // for a folder and also the one for opening a file, with "the folder Scans" as its %1. Keep
    // that in mind when adding or reordering entries. A translation has to keep every marker of
    // its template, because a value whose marker is gone has no place to go and is lost from the
    // sentence.
    return templates;
}

// NOLINTEND(bugprone-suspicious-missing-comma)

} // namespace quillmore

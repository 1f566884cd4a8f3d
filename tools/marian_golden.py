#!/usr/bin/env python3
"""Makes the tiny Marian packs and the reference outputs that tests/models checks against.

Run by hand on a development machine, never by the tests:

    python3 -m venv VENV && VENV/bin/pip install torch transformers sentencepiece
    VENV/bin/python tools/marian_golden.py tests/models/fixtures

It writes, under the output folder:
  - copy/    a pack trained briefly to copy its input, so outputs end at different lengths;
  - highpad/ the copy pack shaken with noise and a high <pad> logit, where renormalizing the
             scores after <pad> is banned changes which beam wins;
  - golden.json  for about thirty inputs: the source token ids the reference tokenizer gives,
             and the generated ids and text of each pack, greedy and beam 4, with and without
             renormalize_logits, one sentence at a time and batched.
Both packs share one source and one target SentencePiece model (unigram, nmt_nfkc), trained here
on the sentences below; vocab.json joins the two as opus-mt packs do.
"""
import copy as copy_module
import json
import os
import random
import shutil
import sys
import tempfile

import sentencepiece as spm
import spm_scrub  # beside this script
import torch
import transformers
from transformers import GenerationConfig, MarianConfig, MarianMTModel, MarianTokenizer

SOURCE_TEXT = """\
The quick brown fox jumps over the lazy dog.
Good morning, how did you sleep?
Where is the train station, please?
I would like a cup of coffee with milk.
The meeting starts at nine o'clock tomorrow.
Please send me the report before Friday.
It is raining again, so take an umbrella.
My sister lives in a small town near the sea.
We finished the project two weeks early.
Can you help me carry these boxes upstairs?
The museum is closed on Mondays.
He reads the newspaper every morning at breakfast.
Turn left at the second traffic light.
This soup is too salty for me.
They moved to a new flat last spring.
The children played in the garden until dark.
Our flight was delayed by three hours.
Could you speak a little more slowly?
The library has thousands of old books.
She plays the piano and the violin.
How much does this jacket cost?
The doctor said I should rest for a week.
We need more time to finish the translation.
The file is too large to send by mail.
Open the window, it is warm in here.
A small model reads short sentences well.
The price of bread went up again this year.
I lost my keys somewhere in the park.
The river flows through the middle of the city.
Nobody answered the phone at the office.
Let us meet at the cafe at half past four.
The first chapter explains the main idea.
Press the button twice to start the machine.
My grandmother grew up on a farm.
The new bridge will open next summer.
Do not forget to water the plants.
The film was longer than we expected.
He fixed the bicycle in ten minutes.
Write your name at the top of the page.
There are twelve months in a year.
The shop sells fresh fish and vegetables.
I think we took the wrong road.
The teacher gave us a difficult test.
Snow fell all night and covered the cars.
Your order will arrive within five days.
The hotel room had a view of the mountains.
We walked along the beach after dinner.
The battery is almost empty.
Please close the door behind you.
This letter arrived for you this morning.
1 2 3 4 5 6 7 8 9 0 10 20 100 2024 3.5 7,25 50% #1 (a) [b] {c} @home a+b=c x-y a/b "quoted" 'single' first; second: third! really? yes... - * & ~ _ | < > ^ $
fine flower office fluffy affair efficient coffee fifty
"""

TARGET_TEXT = """\
Der schnelle braune Fuchs springt über den faulen Hund.
Guten Morgen, wie hast du geschlafen?
Wo ist bitte der Bahnhof?
Ich hätte gern eine Tasse Kaffee mit Milch.
Die Besprechung beginnt morgen um neun Uhr.
Bitte schick mir den Bericht vor Freitag.
Es regnet schon wieder, nimm einen Schirm mit.
Meine Schwester wohnt in einer kleinen Stadt am Meer.
Wir haben das Projekt zwei Wochen früher beendet.
Kannst du mir helfen, diese Kisten nach oben zu tragen?
Das Museum ist montags geschlossen.
Er liest jeden Morgen beim Frühstück die Zeitung.
Biegen Sie an der zweiten Ampel links ab.
Diese Suppe ist mir zu salzig.
Sie sind letzten Frühling in eine neue Wohnung gezogen.
Die Kinder spielten im Garten, bis es dunkel wurde.
Unser Flug hatte drei Stunden Verspätung.
Könnten Sie etwas langsamer sprechen?
Die Bibliothek hat Tausende alter Bücher.
Sie spielt Klavier und Geige.
Was kostet diese Jacke?
Der Arzt sagte, ich solle mich eine Woche ausruhen.
Wir brauchen mehr Zeit für die Übersetzung.
Die Datei ist zu groß, um sie per Post zu schicken.
Quittung, Quelle, Qualität und Quark: Quatsch!
Öffne das Fenster, es ist warm hier drin.
Ein kleines Modell liest kurze Sätze gut.
Der Brotpreis ist dieses Jahr wieder gestiegen.
Ich habe meine Schlüssel irgendwo im Park verloren.
Der Fluss fließt mitten durch die Stadt.
Im Büro ist niemand ans Telefon gegangen.
Treffen wir uns um halb fünf im Café.
Drücke den Knopf zweimal, um die Maschine zu starten.
Meine Großmutter ist auf einem Bauernhof aufgewachsen.
Die neue Brücke wird nächsten Sommer eröffnet.
Vergiss nicht, die Pflanzen zu gießen.
Der Film war länger, als wir dachten.
1 2 3 4 5 6 7 8 9 0 10 20 100 2024 3,5 7.25 50% „Zitat“ (a) - ! ? . , ; :
"""

# The inputs whose tokens and translations are compared. The first rows are ordinary
# sentences; the rest are the cases where a tokenizer that skips SentencePiece's normalizer
# or its handling of unknown characters goes wrong.
INPUTS = [
    "The quick brown fox jumps over the lazy dog.",
    "Good morning, how did you sleep?",
    "Please send me the report before Friday.",
    "The children played in the garden until dark.",
    "A small model reads short sentences well.",
    "Could you speak a little more slowly?",
    "The battery is almost empty.",
    "Turn left at the second traffic light and walk to the river.",
    "We need more time.",
    "yes",
    "\ufb01ne \ufb02ower and the of\ufb01ce",  # ligatures fi, fl
    "\uff11\uff12\uff13\uff21\uff22\uff23 full width",  # full-width digits and letters
    "cafe\u0301 and caf\u00e9",  # decomposed and composed accent
    "two\u00a0words with a no-break space",
    "\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8",  # a run the source vocabulary lacks
    '"Quoted" and "Q',  # Q exists only on the target side
    "",
    "   ",
    "  leading and trailing spaces  ",
    "many     spaces\tand\ttabs",
    "line one\nline two",
    "\u2160 \u2462 \u338f x\u00b2 \u00bd",  # roman numeral, circled digit, square unit, superscript, fraction
    "soft\u00adhyphen and zero\u200bwidth",
    "emoji \U0001f600 between words",
    "\ufeffbyte order mark",
    "Stra\u00dfe \u00fcber \u00c4rger",
    ">>de<< The museum is closed on Mondays.",
    ">>fr<< Open the window.",
    "The file is too large to send by mail, so I will put it on a shared disk instead of sending it.",
    "100 % of 2024 (a) [b] {c}",
    "x\u2003y\u3000z",  # em space and ideographic space
    "\u00c5ngstr\u00f6m \u212b",  # a precomposed letter and the Angstrom sign
]

# Generation fields beyond what opus-mt packs carry, checked together in one more run.
EXTRAS = {
    "no_repeat_ngram_size": 2,
    "repetition_penalty": 1.3,
    "min_length": 6,
    "length_penalty": 0.6,
    "early_stopping": True,
}
# ... and a banned pair ("▁The" then "▁") besides <pad>.
EXTRA_BAD_WORDS = [[8, 2]]

D_MODEL = 64
FFN = 128
MAX_LENGTH = 24


def train_spm(text, prefix, vocab_size):
    with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False, encoding="utf-8") as f:
        f.write(text)
        corpus = f.name
    spm.SentencePieceTrainer.train(
        input=corpus,
        model_prefix=prefix,
        vocab_size=vocab_size,
        model_type="unigram",
        normalization_rule_name="nmt_nfkc",
        character_coverage=1.0,
        hard_vocab_limit=False,
        seed_sentencepiece_size=100000,
        num_threads=1,
        minloglevel=2,
    )
    os.unlink(corpus)


def make_tokenizer_files(folder):
    os.makedirs(folder, exist_ok=True)
    work = tempfile.mkdtemp()
    train_spm(SOURCE_TEXT, os.path.join(work, "source"), 400)
    train_spm(TARGET_TEXT, os.path.join(work, "target"), 360)
    for name in ("source", "target"):
        shutil.copy(os.path.join(work, name + ".model"), os.path.join(folder, name + ".spm"))
        # The trainer keeps the corpus and output paths of this machine in the model.
        spm_scrub.scrub(os.path.join(folder, name + ".spm"))
    # One vocabulary for both sides, as opus-mt packs have: </s> and <unk> first, then the
    # pieces of the source and the target models, language tokens, and <pad> last.
    vocab = {"</s>": 0, "<unk>": 1}
    for name in ("source", "target"):
        sp = spm.SentencePieceProcessor(model_file=os.path.join(folder, name + ".spm"))
        for i in range(sp.get_piece_size()):
            piece = sp.id_to_piece(i)
            if piece in ("<unk>", "<s>", "</s>") or piece in vocab:
                continue
            vocab[piece] = len(vocab)
    for code in (">>de<<", ">>nl<<"):
        vocab[code] = len(vocab)
    vocab["<pad>"] = len(vocab)
    with open(os.path.join(folder, "vocab.json"), "w", encoding="utf-8") as f:
        json.dump(vocab, f, ensure_ascii=False, indent=1)
    with open(os.path.join(folder, "tokenizer_config.json"), "w") as f:
        json.dump({"source_lang": "en", "target_lang": "de", "model_max_length": 512}, f)
    shutil.rmtree(work)
    return len(vocab)


def model_config(vocab_size):
    pad = vocab_size - 1
    return MarianConfig(
        vocab_size=vocab_size,
        d_model=D_MODEL,
        encoder_layers=2,
        decoder_layers=2,
        encoder_attention_heads=4,
        decoder_attention_heads=4,
        encoder_ffn_dim=FFN,
        decoder_ffn_dim=FFN,
        max_position_embeddings=64,
        pad_token_id=pad,
        eos_token_id=0,
        decoder_start_token_id=pad,
        forced_eos_token_id=0,
        scale_embedding=True,
        activation_function="swish",
        share_encoder_decoder_embeddings=True,
        dropout=0.0,
        attention_dropout=0.0,
        activation_dropout=0.0,
    )


def generation_config(pad, renormalize):
    # The fields opus-mt packs carry, with a short length limit to keep the tests fast.
    return GenerationConfig(
        bad_words_ids=[[pad]],
        bos_token_id=0,
        decoder_start_token_id=pad,
        eos_token_id=0,
        forced_eos_token_id=0,
        max_length=MAX_LENGTH,
        num_beams=4,
        pad_token_id=pad,
        renormalize_logits=renormalize,
    )


def train_copy(model, tokenizer):
    """A few hundred steps of learning to copy source sentences, so outputs have varied lengths."""
    lines = [l for l in SOURCE_TEXT.splitlines() if l and not l[0].isdigit()]
    rng = random.Random(7)
    optimiser = torch.optim.Adam(model.parameters(), lr=3e-3)
    model.train()
    for step in range(300):
        batch = rng.sample(lines, 8)
        enc = tokenizer(batch, return_tensors="pt", padding=True)
        labels = enc["input_ids"].clone()
        labels[labels == tokenizer.pad_token_id] = -100
        loss = model(**enc, labels=labels).loss
        optimiser.zero_grad()
        loss.backward()
        optimiser.step()
        if step % 50 == 0:
            print(f"copy pack: step {step} loss {loss.item():.3f}", file=sys.stderr)
    model.eval()
    print(f"copy pack: loss {loss.item():.3f} after training", file=sys.stderr)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "tests/models/fixtures"
    torch.set_num_threads(1)  # tiny models; one thread is fastest and repeatable
    torch.manual_seed(2024)
    random.seed(2024)
    shared = tempfile.mkdtemp()
    vocab_size = make_tokenizer_files(shared)
    tokenizer = MarianTokenizer(
        os.path.join(shared, "source.spm"),
        os.path.join(shared, "target.spm"),
        os.path.join(shared, "vocab.json"),
        source_lang="en",
        target_lang="de",
    )
    pad = tokenizer.pad_token_id
    assert pad == vocab_size - 1 and tokenizer.eos_token_id == 0

    packs = {}
    torch.manual_seed(11)
    copy = MarianMTModel(model_config(vocab_size))
    train_copy(copy, tokenizer)
    packs["copy"] = copy

    # The copy pack, shaken a little so that beams disagree, with a <pad> logit so high that
    # banning <pad> leaves rows whose remaining mass differs: renormalizing then reorders beams.
    torch.manual_seed(12)
    highpad = copy_module.deepcopy(copy)
    with torch.no_grad():
        for name, parameter in highpad.named_parameters():
            if parameter.numel() > 1 and "embed_positions" not in name:
                parameter.add_(torch.randn_like(parameter) * 0.05 * parameter.std())
        highpad.final_logits_bias[0, pad] = 8.0
    highpad.eval()
    packs["highpad"] = highpad

    golden = {
        "transformers": transformers.__version__,
        "sentencepiece": spm.__version__,
        "torch": torch.__version__,
        "extras": dict(EXTRAS, bad_words_ids=[[vocab_size - 1]] + EXTRA_BAD_WORDS),
        "inputs": [],
        "packs": {},
    }
    sp_source = spm.SentencePieceProcessor(model_file=os.path.join(shared, "source.spm"))
    for text in INPUTS:
        golden["inputs"].append(
            {
                "text": text,
                "pieces": sp_source.encode(text, out_type=str),
                "ids": tokenizer(text)["input_ids"],
            }
        )

    for name, model in packs.items():
        folder = os.path.join(out, name)
        if os.path.isdir(folder):
            shutil.rmtree(folder)
        model.generation_config = generation_config(pad, True)
        model.save_pretrained(folder, safe_serialization=True)
        for f in ("source.spm", "target.spm", "vocab.json", "tokenizer_config.json"):
            shutil.copy(os.path.join(shared, f), os.path.join(folder, f))
        # The reference runs the pack as saved, as a user would load it.
        model = MarianMTModel.from_pretrained(folder).eval()
        runs = {}
        for renormalize in (False, True):
            for beams in (1, 4):
                config = generation_config(pad, renormalize)
                config.num_beams = beams
                single = []
                for item in golden["inputs"]:
                    ids = torch.tensor([item["ids"]])
                    with torch.no_grad():
                        got = model.generate(input_ids=ids, generation_config=config)
                    single.append(got[0].tolist())
                enc = tokenizer(INPUTS, return_tensors="pt", padding=True)
                with torch.no_grad():
                    batched = model.generate(**enc, generation_config=config).tolist()
                batched = [[t for t in row] for row in batched]
                rows = []
                for one, many in zip(single, batched):
                    # Strip the start token and what follows </s> (padding of the batch).
                    def clean(seq):
                        seq = seq[1:]
                        return seq[: seq.index(0)] if 0 in seq else seq

                    rows.append(
                        {
                            "ids": clean(one),
                            "batched_same": clean(one) == clean(many),
                            "text": tokenizer.decode(
                                one, skip_special_tokens=True, use_source_tokenizer=False
                            ),
                        }
                    )
                runs[f"beams={beams} renormalize={str(renormalize).lower()}"] = rows
        # The other processors opus-mt style configs may ask for, together.
        for beams in (1, 4):
            config = generation_config(pad, True)
            config.num_beams = beams
            for key, value in EXTRAS.items():
                setattr(config, key, value)
            config.bad_words_ids = [[pad]] + EXTRA_BAD_WORDS
            rows = []
            for item in golden["inputs"]:
                with torch.no_grad():
                    got = model.generate(
                        input_ids=torch.tensor([item["ids"]]), generation_config=config
                    )[0].tolist()[1:]
                rows.append({"ids": got[: got.index(0)] if 0 in got else got})
            runs[f"beams={beams} extras"] = rows
        golden["packs"][name] = runs
    with open(os.path.join(out, "golden.json"), "w", encoding="utf-8") as f:
        json.dump(golden, f, ensure_ascii=False, indent=1)
    shutil.rmtree(shared)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""A Marian pack of the opus-mt shape with random weights, for benchmarks only (never committed).

d_model 512, 6 + 6 layers, 8 heads, ffn 2048, vocabulary 58,101, with every output forced to the
same length (min_length = max_length) so that every engine generates the same number of tokens.
The SentencePiece models come from the tiny test pack; its vocabulary is padded with filler pieces
up to the full size. Needs torch and transformers:
    python3 tools/make_marian_pack.py OUTPUT_FOLDER [--length 48]
"""
import argparse, json, os, shutil

import torch
from transformers import GenerationConfig, MarianConfig, MarianMTModel

here = os.path.dirname(os.path.abspath(__file__))
tiny = os.path.join(here, "..", "tests", "models", "fixtures", "copy")

parser = argparse.ArgumentParser()
parser.add_argument("output")
parser.add_argument("--length", type=int, default=48, help="max_length = min_length")
args = parser.parse_args()

vocab = json.load(open(os.path.join(tiny, "vocab.json")))
size = 58101
pad = size - 1
tokens = sorted(vocab, key=vocab.get)
tokens = [t for t in tokens if t != "<pad>"]
while len(tokens) < pad:
    tokens.append(f"▁filler{len(tokens)}")
full = {t: i for i, t in enumerate(tokens)}
full["<pad>"] = pad

torch.manual_seed(31)
config = MarianConfig(vocab_size=size, decoder_vocab_size=size, d_model=512, encoder_layers=6,
                      decoder_layers=6, encoder_attention_heads=8, decoder_attention_heads=8,
                      encoder_ffn_dim=2048, decoder_ffn_dim=2048, max_position_embeddings=512,
                      activation_function="swish", scale_embedding=True, pad_token_id=pad,
                      eos_token_id=full["</s>"], decoder_start_token_id=pad,
                      forced_eos_token_id=full["</s>"], share_encoder_decoder_embeddings=True)
model = MarianMTModel(config).eval()
model.generation_config = GenerationConfig(
    decoder_start_token_id=pad, eos_token_id=full["</s>"], forced_eos_token_id=full["</s>"],
    pad_token_id=pad, bad_words_ids=[[pad]], max_length=args.length, min_length=args.length,
    num_beams=4)
model.save_pretrained(args.output, safe_serialization=True)
json.dump(full, open(os.path.join(args.output, "vocab.json"), "w"), ensure_ascii=False)
for name in ("source.spm", "target.spm", "tokenizer_config.json"):
    shutil.copy(os.path.join(tiny, name), args.output)

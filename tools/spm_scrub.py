#!/usr/bin/env python3
"""Takes the trainer's scratch paths out of SentencePiece models.

A model trained by SentencePieceTrainer keeps its training options, and with them the paths of
the corpus and of the output prefix on the machine that trained it. Nothing reads them back; this
empties those two fields and keeps every other byte (pieces, scores, normalizer), so the model
tokenizes as before. Used by marian_golden.py on what it trains, and by hand on committed models:

    python3 tools/spm_scrub.py tests/models/fixtures/*/*.spm

Only the standard library: the protobuf wire format is read by hand.
"""
import sys

TRAINER_SPEC = 2  # ModelProto.trainer_spec
SCRUBBED = {1, 2}  # TrainerSpec.input, TrainerSpec.model_prefix


def varint(data, at):
    value, shift = 0, 0
    while True:
        byte = data[at]
        at += 1
        value |= (byte & 0x7F) << shift
        shift += 7
        if not byte & 0x80:
            return value, at


def encode_varint(value):
    out = bytearray()
    while True:
        byte = value & 0x7F
        value >>= 7
        if value:
            out.append(byte | 0x80)
        else:
            out.append(byte)
            return bytes(out)


def fields(data):
    """(number, wire type, the field's whole bytes, its payload if length-delimited)."""
    at = 0
    while at < len(data):
        start = at
        key, at = varint(data, at)
        number, wire = key >> 3, key & 7
        payload = None
        if wire == 0:
            _, at = varint(data, at)
        elif wire == 1:
            at += 8
        elif wire == 2:
            length, at = varint(data, at)
            payload = data[at : at + length]
            at += length
        elif wire == 5:
            at += 4
        else:
            raise ValueError(f"unexpected wire type {wire}")
        yield number, wire, data[start:at], payload


def scrub_bytes(model):
    out = bytearray()
    for number, wire, whole, payload in fields(model):
        if number == TRAINER_SPEC and wire == 2:
            spec = b"".join(w for n, _, w, _ in fields(payload) if n not in SCRUBBED)
            out += encode_varint((TRAINER_SPEC << 3) | 2) + encode_varint(len(spec)) + spec
        else:
            out += whole
    return bytes(out)


def scrub(path):
    with open(path, "rb") as f:
        model = f.read()
    scrubbed = scrub_bytes(model)
    if scrubbed != model:
        with open(path, "wb") as f:
            f.write(scrubbed)


if __name__ == "__main__":
    for name in sys.argv[1:]:
        scrub(name)

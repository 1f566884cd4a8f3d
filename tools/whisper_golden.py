#!/usr/bin/env python3
"""Golden outputs for our Whisper code, made once with the reference library.

Run by hand on a development machine (never by the tests), in an environment with torch,
transformers and numpy:

    python3 tools/whisper_golden.py openai/whisper-tiny tests/fixtures/whisper/tiny.json
    python3 tools/whisper_golden.py openai/whisper-base tests/fixtures/whisper/base.json

(for instance from `python3 -m venv /tmp/golden && /tmp/golden/bin/pip install torch transformers
numpy`; base.json came from transformers 5.27 on torch 2.16).

For each clip it writes the first mel frames, the greedy token ids of a transcription without
and with timestamps, and the text. The clips are the LibriVox utterances of Debian's
pocketsphinx-testdata (16 kHz, 16-bit mono WAV) and tests/fixtures/whisper/*.wav.
"""
import glob
import json
import os
import sys
import wave

import numpy as np
import torch
from transformers import WhisperForConditionalGeneration, WhisperProcessor

CLIPS = sorted(glob.glob("/usr/share/pocketsphinx/test/data/librivox/*.wav")) + sorted(
    glob.glob(os.path.join(os.path.dirname(__file__), "..", "tests", "fixtures", "whisper", "*.wav"))
)


def read_wav(path):
    with wave.open(path, "rb") as w:
        assert w.getframerate() == 16000 and w.getnchannels() == 1 and w.getsampwidth() == 2
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")
    return data.astype(np.float32) / 32768.0


def main():
    name, out = sys.argv[1], sys.argv[2]
    torch.set_num_threads(2)
    processor = WhisperProcessor.from_pretrained(name)
    model = WhisperForConditionalGeneration.from_pretrained(name).eval()
    clips = []
    for path in CLIPS:
        samples = read_wav(path)
        features = processor.feature_extractor(samples, sampling_rate=16000, return_tensors="pt")
        mel = features.input_features[0]  # 80 x 3000
        with torch.no_grad():
            ids = model.generate(
                features.input_features, language="en", task="transcribe", do_sample=False,
                num_beams=1, return_timestamps=False,
            )[0].tolist()
            timed = model.generate(
                features.input_features, language="en", task="transcribe", do_sample=False,
                num_beams=1, return_timestamps=True,
            )[0].tolist()
        text = processor.tokenizer.decode(ids, skip_special_tokens=True)
        clips.append({
            "file": os.path.basename(path),
            "samples": len(samples),
            "mel_first_frames": [[round(float(v), 6) for v in mel[:, t]] for t in range(3)],
            "mel_frame_100": [round(float(v), 6) for v in mel[:, 100]],
            "tokens": ids,
            "tokens_timestamps": timed,
            "text": text,
        })
        print(os.path.basename(path), text)
    with open(out, "w") as f:
        json.dump({"model": name, "clips": clips}, f, indent=1)


if __name__ == "__main__":
    main()

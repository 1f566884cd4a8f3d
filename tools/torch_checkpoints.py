#!/usr/bin/env python3
"""Makes the PyTorch checkpoints that tests/models reads with our own checkpoint reader.

Run by hand on a development machine, never by the tests:

    python3 -m venv VENV && VENV/bin/pip install torch safetensors
    VENV/bin/python tools/torch_checkpoints.py tests/models/fixtures

It writes, under the output folder's checkpoints/:
  - copy.bin   the copy pack's weights (copy/model.safetensors) saved by torch.save in its zip
               format, laid out as a transformers Marian model's state_dict() is: an OrderedDict
               with _metadata, the embedding matrix shared by model.shared, both embed_tokens
               and lm_head, so four names point into one storage;
  - views.bin  a few tensors that are views: a transposed matrix (strides not contiguous), a row
               slice at a storage offset, a half-precision and a 64-bit integer tensor, and a
               0-dimensional scalar;
  - command.bin  a state dict holding an object whose pickle calls os.system when loaded by
               torch.load(weights_only=False): what a hostile repository would publish.

For bench/CheckpointBench.cpp, a real model's weights as a checkpoint of real size:

    VENV/bin/python tools/torch_checkpoints.py --from MODEL/model.safetensors OUT.bin
"""
import collections
import os
import sys

import torch
from safetensors.torch import load_file


class RunsACommand:
    def __reduce__(self):
        return (os.system, ("echo this checkpoint ran a command",))


def main(out):
    folder = os.path.join(out, "checkpoints")
    os.makedirs(folder, exist_ok=True)

    weights = load_file(os.path.join(out, "copy", "model.safetensors"))
    shared = weights["model.shared.weight"]
    state = collections.OrderedDict()
    for name in sorted(weights):
        state[name] = weights[name]
    state["model.encoder.embed_tokens.weight"] = shared
    state["model.decoder.embed_tokens.weight"] = shared
    state["lm_head.weight"] = shared
    state._metadata = collections.OrderedDict([("", {"version": 1}), ("model", {"version": 1})])
    torch.save(state, os.path.join(folder, "copy.bin"))

    base = torch.arange(24, dtype=torch.float32).reshape(4, 6)
    views = collections.OrderedDict()
    views["transposed"] = base.t()
    views["rows"] = base[2:]
    views["half"] = torch.tensor([0.5, -2.0, 65504.0], dtype=torch.float16)
    views["long"] = torch.tensor([[1, -2], [3, 1 << 40]], dtype=torch.int64)
    views["scalar"] = torch.tensor(7.25)
    torch.save(views, os.path.join(folder, "views.bin"))

    hostile = collections.OrderedDict()
    hostile["weight"] = torch.zeros(2)
    hostile["payload"] = RunsACommand()
    torch.save(hostile, os.path.join(folder, "command.bin"))


def from_safetensors(source, out):
    state = collections.OrderedDict(sorted(load_file(source).items()))
    torch.save(state, out)


if __name__ == "__main__":
    if sys.argv[1] == "--from":
        from_safetensors(sys.argv[2], sys.argv[3])
    else:
        main(sys.argv[1])

#include "models/TorchCheckpoint.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/ZipArchive.h"
#include "core/QuillmoreError.h"
#include "models/Safetensors.h"

namespace quillmore {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = QUILLMORE_MODEL_FIXTURES;

// A zip of stored members, as torch.save writes it (CRCs left 0: the reader does not check
// them).
std::vector<uint8_t>
storedZip(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files)
{
    std::vector<uint8_t> out;
    std::vector<uint8_t> directory;
    const auto put = [](std::vector<uint8_t>& to, uint64_t value, int bytes) {
        for (int b = 0; b < bytes; ++b) {
            to.push_back(uint8_t(value >> (8 * b)));
        }
    };
    for (const auto& [name, data] : files) {
        const uint64_t local = out.size();
        put(out, 0x04034b50, 4);
        put(out, 20, 2); // version needed
        put(out, 0, 2);  // flags
        put(out, 0, 2);  // stored
        put(out, 0, 4);  // time and date
        put(out, 0, 4);  // CRC
        put(out, data.size(), 4);
        put(out, data.size(), 4);
        put(out, name.size(), 2);
        put(out, 0, 2);
        out.insert(out.end(), name.begin(), name.end());
        out.insert(out.end(), data.begin(), data.end());
        put(directory, 0x02014b50, 4);
        put(directory, 20, 2);
        put(directory, 20, 2);
        put(directory, 0, 2);
        put(directory, 0, 2);
        put(directory, 0, 4);
        put(directory, 0, 4);
        put(directory, data.size(), 4);
        put(directory, data.size(), 4);
        put(directory, name.size(), 2);
        put(directory, 0, 2); // extra
        put(directory, 0, 2); // comment
        put(directory, 0, 2); // disk
        put(directory, 0, 2); // internal attributes
        put(directory, 0, 4); // external attributes
        put(directory, local, 4);
        directory.insert(directory.end(), name.begin(), name.end());
    }
    const uint64_t offset = out.size();
    out.insert(out.end(), directory.begin(), directory.end());
    put(out, 0x06054b50, 4);
    put(out, 0, 4);
    put(out, files.size(), 2);
    put(out, files.size(), 2);
    put(out, directory.size(), 4);
    put(out, offset, 4);
    put(out, 0, 2);
    return out;
}

void save(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

class TorchCheckpointTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = fs::temp_directory_path() /
                   ("quillmore-checkpoint-" + std::to_string(::getpid()) + "-" +
                    ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_folder);
        fs::create_directories(m_folder);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    fs::path output() const { return m_folder / "model.safetensors"; }

    // A zip checkpoint of `pickle` and storage 0 holding `storage`, as torch.save lays it out.
    fs::path checkpoint(const std::string& pickle, const std::vector<float>& storage = {}) const
    {
        std::vector<uint8_t> elements(storage.size() * 4);
        if (!storage.empty()) {
            std::memcpy(elements.data(), storage.data(), elements.size());
        }
        fs::path path = m_folder / "pytorch_model.bin";
        save(path, storedZip({
                       {"archive/data.pkl", std::vector<uint8_t>(pickle.begin(), pickle.end())},
                       {"archive/byteorder", {'l', 'i', 't', 't', 'l', 'e'}},
                       {"archive/data/0", elements},
                   }));
        return path;
    }

    fs::path m_folder;
};

// Pieces of pickles, protocol 2, as torch.save writes them.
std::string text(const std::string& s)
{
    std::string out = "X";
    for (int b = 0; b < 4; ++b) {
        out += char((s.size() >> (8 * b)) & 0xff);
    }
    return out + s;
}
std::string small(int n)
{
    return std::string("K") + char(n);
}
// BININT 1,048,576
const std::string kMillion("J\x00\x00\x10\x00", 5);
const std::string kStart = "\x80\x02"
                           "ccollections\nOrderedDict\n)R(";
const std::string kEnd = "u.";
// torch._utils._rebuild_tensor_v2(storage 0 of `count` floats, offset, (sizes), (strides),
// False, OrderedDict())
std::string tensor(int count, int offset, const std::string& sizes, const std::string& strides)
{
    return "ctorch._utils\n_rebuild_tensor_v2\n((" + text("storage") + "ctorch\nFloatStorage\n" +
           text("0") + text("cpu") + small(count) + "tQ" + small(offset) + "(" + sizes + "t(" +
           strides + "t\x89" + "ccollections\nOrderedDict\n)RtR";
}

std::vector<float> floats(const Safetensors::Tensor& t)
{
    std::vector<float> out(t.size / 4);
    std::memcpy(out.data(), t.data, t.size);
    return out;
}

TEST_F(TorchCheckpointTest, APacksStateDictBecomesItsSafetensorsWithTiedWeightsOnce)
{
    // copy.bin is copy/model.safetensors saved by torch.save, with the embedding matrix under
    // four names as a Marian model's state_dict() has it.
    convertTorchCheckpoint(kFixtures / "checkpoints" / "copy.bin", output());
    const Safetensors original(kFixtures / "copy" / "model.safetensors");
    const Safetensors converted(output());
    for (const auto& [name, tensor] : original.tensors()) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(converted.contains(name));
        const auto& got = converted.at(name);
        EXPECT_EQ(got.dtype, tensor.dtype);
        EXPECT_EQ(got.shape, tensor.shape);
        ASSERT_EQ(got.size, tensor.size);
        EXPECT_EQ(std::memcmp(got.data, tensor.data, tensor.size), 0);
    }
    EXPECT_EQ(converted.tensors().size(), original.tensors().size() + 3);
    const auto* shared = converted.at("model.shared.weight").data;
    for (const char* tied : {"model.encoder.embed_tokens.weight",
                             "model.decoder.embed_tokens.weight", "lm_head.weight"}) {
        EXPECT_EQ(converted.at(tied).data, shared) << tied;
    }
    EXPECT_LT(fs::file_size(output()),
              fs::file_size(kFixtures / "copy" / "model.safetensors") + 4096);
}

TEST_F(TorchCheckpointTest, ViewsComeOutContiguousInEveryType)
{
    // views.bin: base = arange(24).reshape(4, 6); base.t(), base[2:], and small tensors.
    convertTorchCheckpoint(kFixtures / "checkpoints" / "views.bin", output());
    const Safetensors converted(output());
    const auto& transposed = converted.at("transposed");
    EXPECT_EQ(transposed.shape, (std::vector<int64_t>{6, 4}));
    std::vector<float> expected;
    for (int column = 0; column < 6; ++column) {
        for (int row = 0; row < 4; ++row) {
            expected.push_back(float(row * 6 + column));
        }
    }
    EXPECT_EQ(floats(transposed), expected);
    const auto& rows = converted.at("rows");
    EXPECT_EQ(rows.shape, (std::vector<int64_t>{2, 6}));
    expected.clear();
    for (int i = 12; i < 24; ++i) {
        expected.push_back(float(i));
    }
    EXPECT_EQ(floats(rows), expected);

    const auto& half = converted.at("half");
    EXPECT_EQ(half.dtype, "F16");
    std::vector<uint16_t> halves(3);
    ASSERT_EQ(half.size, 6u);
    std::memcpy(halves.data(), half.data, 6);
    EXPECT_EQ(halves, (std::vector<uint16_t>{0x3800, 0xc000, 0x7bff}));
    const auto& longs = converted.at("long");
    EXPECT_EQ(longs.dtype, "I64");
    std::vector<int64_t> values(4);
    ASSERT_EQ(longs.size, 32u);
    std::memcpy(values.data(), longs.data, 32);
    EXPECT_EQ(values, (std::vector<int64_t>{1, -2, 3, int64_t{1} << 40}));
    const auto& scalar = converted.at("scalar");
    EXPECT_TRUE(scalar.shape.empty());
    EXPECT_EQ(floats(scalar), std::vector<float>{7.25f});
}

TEST_F(TorchCheckpointTest, APickleThatWouldRunCodeIsRefusedAndNothingIsWritten)
{
    const std::string weight = text("weight") + tensor(2, 0, small(2), small(1));
    const struct {
        const char* name;
        std::string pickle;
        const char* says;
    } rows[] = {
        {"os.system through REDUCE",
         kStart + text("x") + "cos\nsystem\n(" + text("id") + "tR" + kEnd,
         "(it would call os.system)"},
        {"eval", kStart + text("x") + "cbuiltins\neval\n(" + text("1") + "tR" + kEnd,
         "(it would call builtins.eval)"},
        {"a global by STACK_GLOBAL",
         "\x80\x04" + text("subprocess") + text("call") + "\x93" + text("ls") + "\x85R.",
         "(it would call subprocess.call)"},
        {"a storage type called", kStart + text("x") + "ctorch\nFloatStorage\n)R" + kEnd,
         "(it would call torch.FloatStorage)"},
        {"INST", kStart + text("x") + "(ios\nsystem\n" + kEnd, "(pickle instruction 0x69)"},
        {"OBJ", kStart + text("x") + "(ccollections\nOrderedDict\no" + kEnd,
         "(pickle instruction 0x6f)"},
        {"the state of a tensor set", kStart + weight + "}b" + kEnd,
         "(it sets the state of an object)"},
        {"a persistent id of another kind",
         kStart + text("x") + "(" + text("module") + text("os") + "tQ" + kEnd,
         "something other than named tensors"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(output());
        try {
            convertTorchCheckpoint(checkpoint(row.pickle, {1, 2}), output());
            ADD_FAILURE() << "converted";
        } catch (const QuillmoreError& error) {
            EXPECT_NE(error.errorDescription().find(row.says), std::string::npos)
                << error.errorDescription();
        }
        EXPECT_FALSE(fs::exists(output()));
    }
    // torch.save of a state dict with an object whose pickle calls os.system.
    try {
        convertTorchCheckpoint(kFixtures / "checkpoints" / "command.bin", output());
        ADD_FAILURE() << "converted";
    } catch (const QuillmoreError& error) {
        EXPECT_EQ(error.errorDescription(), "The weights file holds more than weights (it would "
                                            "call posix.system); nothing in it was run.");
    }
    EXPECT_FALSE(fs::exists(output()));
}

TEST_F(TorchCheckpointTest, DamagedAndUnusualCheckpointsGetASentence)
{
    const std::string damaged = "The weights file is damaged or isn't a PyTorch checkpoint.";
    const std::string other =
        "The weights file holds something other than named tensors, so it can't be read.";
    const struct {
        const char* name;
        std::string pickle;
        std::vector<float> storage;
        std::string says;
    } rows[] = {
        {"whole", kStart + text("w") + tensor(4, 1, small(3), small(1)) + kEnd, {1, 2, 3, 4}, ""},
        {"cut short", kStart + text("w") + tensor(4, 0, small(2), small(1)), {1, 2, 3, 4}, damaged},
        {"a tensor past its storage",
         kStart + text("w") + tensor(4, 2, small(3), small(1)) + kEnd,
         {1, 2, 3, 4},
         damaged},
        {"a storage shorter than announced",
         kStart + text("w") + tensor(8, 0, small(2), small(1)) + kEnd,
         {1, 2},
         damaged},
        {"a view repeating one element a trillion times",
         kStart + text("w") + tensor(4, 0, kMillion + kMillion, small(0) + small(0)) + kEnd,
         {1, 2, 3, 4},
         "The weights file's tensors would unpack to far more than the file holds, so it can't "
         "be read."},
        {"a list, not a dict", "\x80\x02]" + std::string("."), {}, other},
        {"a number for a tensor", kStart + text("w") + small(3) + kEnd, {}, other},
        {"an empty dict", kStart + kEnd, {}, other},
        {"deep nesting",
         kStart + text("w") + std::string(40, '(') + std::string(40, 't') + kEnd,
         {},
         other},
        {"a memo never stored", kStart + text("w") + "h\x07" + kEnd, {}, damaged},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        fs::remove(output());
        try {
            convertTorchCheckpoint(checkpoint(row.pickle, row.storage), output());
            EXPECT_EQ(row.says, "");
            const Safetensors converted(output());
            EXPECT_EQ(floats(converted.at("w")), (std::vector<float>{2, 3, 4}));
        } catch (const QuillmoreError& error) {
            EXPECT_EQ(error.errorDescription(), row.says);
            EXPECT_FALSE(fs::exists(output()));
        }
    }
    // The stream of pickles an old torch.save wrote, a zip that is no checkpoint, and one whose
    // members are compressed (torch.save never does that).
    const fs::path legacy = m_folder / "legacy.bin";
    std::ofstream(legacy, std::ios::binary) << "\x80\x02\x8a\x0a\x6c\xfc\x9c\x46\xf9\x20\x6a\xa8"
                                               "\x50\x19.";
    const fs::path notes = m_folder / "notes.bin";
    save(notes, storedZip({{"notes/readme.txt", {'h', 'i'}}}));
    const fs::path deflated = m_folder / "deflated.bin";
    const std::string pickle = kStart + text("w") + tensor(4, 1, small(3), small(1)) + kEnd;
    save(deflated, ZipArchive::pack({{"archive/data.pkl", {pickle.begin(), pickle.end()}},
                                     {"archive/data/0", std::vector<uint8_t>(16, 0)}}));
    for (const fs::path& file : {legacy, notes, deflated}) {
        try {
            convertTorchCheckpoint(file, output());
            ADD_FAILURE() << file;
        } catch (const QuillmoreError& error) {
            EXPECT_EQ(error.errorDescription(), damaged) << file;
        }
    }
}

} // namespace
} // namespace quillmore

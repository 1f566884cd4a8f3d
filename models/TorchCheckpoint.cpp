#include "TorchCheckpoint.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "archive/ZipArchive.h"
#include "core/QuillmoreError.h"

namespace quillmore {
namespace {

// A pickle of a state dict is small (names, shapes, storage keys); the elements are elsewhere.
constexpr std::size_t kMaxPickle = 64u << 20;
// Deeper nesting than a state dict's (a dict of tensors of tuples) is refused, so a hostile
// pickle cannot build values whose destruction would exhaust the stack.
constexpr int kMaxDepth = 32;
constexpr std::size_t kMaxDimensions = 16;
constexpr uint64_t kMaxElements = uint64_t{1} << 40;

QuillmoreError damaged()
{
    return QuillmoreError::badFile("The weights file is damaged or isn't a PyTorch checkpoint.");
}

QuillmoreError refused(const std::string& what)
{
    return QuillmoreError::badFile("The weights file holds more than weights (" + what +
                                   "); nothing in it was run.");
}

QuillmoreError notAStateDict()
{
    return QuillmoreError::badFile(
        "The weights file holds something other than named tensors, so it can't be read.");
}

struct Storage {
    std::string dtype; // safetensors' name: "F32", ...
    std::size_t elementSize = 0;
    std::string key;
    uint64_t count = 0; // elements
};

struct Tensor {
    Storage storage;
    int64_t offset = 0; // elements
    std::vector<int64_t> shape;
    std::vector<int64_t> stride;
};

struct Value {
    enum class Kind { none, boolean, integer, real, string, tuple, list, dict, global, storage, tensor };
    Kind kind = Kind::none;
    int64_t integer = 0;
    std::string text; // a string, or a global's "module.name"
    std::vector<std::shared_ptr<Value>> items;
    std::vector<std::pair<std::shared_ptr<Value>, std::shared_ptr<Value>>> entries;
    Storage storage;
    Tensor tensor;
    int depth = 1;
};
using Ref = std::shared_ptr<Value>;

Ref make(Value::Kind kind)
{
    auto value = std::make_shared<Value>();
    value->kind = kind;
    return value;
}

// The storage types torch.save names, with safetensors' dtype and the element size.
std::optional<std::pair<std::string, std::size_t>> storageType(const std::string& global)
{
    static const std::map<std::string, std::pair<std::string, std::size_t>> types = {
        {"torch.FloatStorage", {"F32", 4}},   {"torch.DoubleStorage", {"F64", 8}},
        {"torch.HalfStorage", {"F16", 2}},    {"torch.BFloat16Storage", {"BF16", 2}},
        {"torch.LongStorage", {"I64", 8}},    {"torch.IntStorage", {"I32", 4}},
        {"torch.ShortStorage", {"I16", 2}},   {"torch.CharStorage", {"I8", 1}},
        {"torch.ByteStorage", {"U8", 1}},     {"torch.BoolStorage", {"BOOL", 1}},
    };
    const auto found = types.find(global);
    if (found == types.end()) {
        return std::nullopt;
    }
    return found->second;
}

// The pickle machine, restricted to what torch.save writes for a state dict (protocols 2 to 4).
class StateDictReader {
public:
    explicit StateDictReader(const std::vector<uint8_t>& pickle) : m_data(pickle) {}

    Ref read()
    {
        for (;;) {
            const uint8_t op = byte();
            switch (op) {
            case 0x80: // PROTO
                if (byte() > 5) {
                    throw damaged();
                }
                break;
            case 0x95: // FRAME: a length that only helps streaming readers
                bytes(8);
                break;
            case '.': // STOP
                if (m_stack.size() != 1 || !m_marks.empty()) {
                    throw damaged();
                }
                return m_stack.back();
            case '(': // MARK
                m_marks.push_back(m_stack.size());
                break;
            case ')':
                push(make(Value::Kind::tuple));
                break;
            case 't':
                push(sequence(Value::Kind::tuple, popMark()));
                break;
            case 0x85:
            case 0x86:
            case 0x87: {
                const std::size_t n = op - 0x84;
                if (m_stack.size() < n + floor()) {
                    throw damaged();
                }
                push(sequence(Value::Kind::tuple, m_stack.size() - n));
                break;
            }
            case ']':
                push(make(Value::Kind::list));
                break;
            case 'l':
                push(sequence(Value::Kind::list, popMark()));
                break;
            case 'a': {
                Ref item = pop();
                append(top(Value::Kind::list), {std::move(item)});
                break;
            }
            case 'e': {
                const std::size_t from = popMark();
                std::vector<Ref> items(m_stack.begin() + std::ptrdiff_t(from), m_stack.end());
                m_stack.resize(from);
                append(top(Value::Kind::list), items);
                break;
            }
            case '}':
                push(make(Value::Kind::dict));
                break;
            case 'd': {
                const std::size_t from = popMark();
                Ref dict = make(Value::Kind::dict);
                setItems(*dict, from);
                push(dict);
                break;
            }
            case 's': {
                if (m_stack.size() < 3 + floor()) {
                    throw damaged();
                }
                setItems(*at(m_stack.size() - 3, Value::Kind::dict), m_stack.size() - 2);
                break;
            }
            case 'u': {
                const std::size_t from = popMark();
                if (from == 0 || from - 1 < floor()) {
                    throw damaged();
                }
                setItems(*at(from - 1, Value::Kind::dict), from);
                break;
            }
            case 'N':
                push(make(Value::Kind::none));
                break;
            case 0x88:
            case 0x89: {
                Ref value = make(Value::Kind::boolean);
                value->integer = op == 0x88;
                push(value);
                break;
            }
            case 'J':
                pushInteger(signedLittle(4));
                break;
            case 'K':
                pushInteger(int64_t(unsignedLittle(1)));
                break;
            case 'M':
                pushInteger(int64_t(unsignedLittle(2)));
                break;
            case 0x8a: { // LONG1
                const std::size_t n = byte();
                if (n > 8) {
                    throw damaged();
                }
                pushInteger(n == 0 ? 0 : signedLittle(n));
                break;
            }
            case 'G': { // BINFLOAT, big-endian; kept only as a value nobody reads
                bytes(8);
                push(make(Value::Kind::real));
                break;
            }
            case 'X':
                pushString(text(unsignedLittle(4)));
                break;
            case 0x8c: // SHORT_BINUNICODE
                pushString(text(byte()));
                break;
            case 0x8d: // BINUNICODE8
                pushString(text(unsignedLittle(8)));
                break;
            case 'q':
                memoize(unsignedLittle(1));
                break;
            case 'r':
                memoize(unsignedLittle(4));
                break;
            case 0x94: // MEMOIZE
                memoize(m_memo.size());
                break;
            case 'h':
                recall(unsignedLittle(1));
                break;
            case 'j':
                recall(unsignedLittle(4));
                break;
            case 'c': { // GLOBAL: "module\nname\n"
                const std::string module = line();
                const std::string name = line();
                push(global(module + "." + name));
                break;
            }
            case 0x93: { // STACK_GLOBAL
                Ref name = pop();
                Ref module = pop();
                if (name->kind != Value::Kind::string || module->kind != Value::Kind::string) {
                    throw damaged();
                }
                push(global(module->text + "." + name->text));
                break;
            }
            case 'Q': // BINPERSID: a storage, named by torch.save's persistent id
                push(storage(*pop()));
                break;
            case 'R': { // REDUCE
                Ref arguments = pop();
                Ref callable = pop();
                push(reduce(*callable, *arguments));
                break;
            }
            case 'b': { // BUILD
                Ref state = pop();
                Ref object = pop();
                // An OrderedDict's state is its attributes: a state dict's _metadata (versions
                // per module), which the weights do not need.
                if (object->kind != Value::Kind::dict ||
                    (state->kind != Value::Kind::dict && state->kind != Value::Kind::none)) {
                    throw refused("it sets the state of an object");
                }
                push(object);
                break;
            }
            default: {
                static const char* kHex = "0123456789abcdef";
                throw refused(std::string("pickle instruction 0x") + kHex[op >> 4] +
                              kHex[op & 15]);
            }
            }
        }
    }

private:
    uint8_t byte()
    {
        if (m_position >= m_data.size()) {
            throw damaged();
        }
        return m_data[m_position++];
    }
    const uint8_t* bytes(uint64_t n)
    {
        if (n > m_data.size() - m_position) {
            throw damaged();
        }
        const uint8_t* at = m_data.data() + m_position;
        m_position += std::size_t(n);
        return at;
    }
    uint64_t unsignedLittle(std::size_t n)
    {
        const uint8_t* at = bytes(n);
        uint64_t value = 0;
        for (std::size_t i = n; i-- > 0;) {
            value = (value << 8) | at[i];
        }
        return value;
    }
    int64_t signedLittle(std::size_t n)
    {
        uint64_t value = unsignedLittle(n);
        if (n < 8 && (value >> (8 * n - 1)) & 1) {
            value |= ~uint64_t{0} << (8 * n);
        }
        int64_t out = 0;
        std::memcpy(&out, &value, sizeof out);
        return out;
    }
    std::string text(uint64_t n)
    {
        const uint8_t* at = bytes(n);
        return {reinterpret_cast<const char*>(at), std::size_t(n)};
    }
    std::string line()
    {
        std::string out;
        for (uint8_t c = byte(); c != '\n'; c = byte()) {
            out += char(c);
        }
        return out;
    }

    std::size_t floor() const { return m_marks.empty() ? 0 : m_marks.back(); }
    void push(Ref value) { m_stack.push_back(std::move(value)); }
    Ref pop()
    {
        if (m_stack.size() <= floor()) {
            throw damaged();
        }
        Ref value = std::move(m_stack.back());
        m_stack.pop_back();
        return value;
    }
    std::size_t popMark()
    {
        if (m_marks.empty()) {
            throw damaged();
        }
        const std::size_t from = m_marks.back();
        m_marks.pop_back();
        return from;
    }
    Ref at(std::size_t index, Value::Kind kind)
    {
        if (index >= m_stack.size() || m_stack[index]->kind != kind) {
            throw notAStateDict();
        }
        return m_stack[index];
    }
    Ref top(Value::Kind kind) { return at(m_stack.size() - 1, kind); }

    static void deepen(Value& holder, const Value& item)
    {
        holder.depth = std::max(holder.depth, item.depth + 1);
        if (holder.depth > kMaxDepth) {
            throw notAStateDict();
        }
    }
    Ref sequence(Value::Kind kind, std::size_t from)
    {
        Ref out = make(kind);
        for (std::size_t i = from; i < m_stack.size(); ++i) {
            deepen(*out, *m_stack[i]);
            out->items.push_back(m_stack[i]);
        }
        m_stack.resize(from);
        return out;
    }
    static void append(const Ref& list, const std::vector<Ref>& items)
    {
        for (const Ref& item : items) {
            deepen(*list, *item);
            list->items.push_back(item);
        }
    }
    // Pairs from the stack at `from` to its end into `dict`, which then leave the stack.
    void setItems(Value& dict, std::size_t from)
    {
        if ((m_stack.size() - from) % 2 != 0) {
            throw damaged();
        }
        for (std::size_t i = from; i < m_stack.size(); i += 2) {
            deepen(dict, *m_stack[i]);
            deepen(dict, *m_stack[i + 1]);
            dict.entries.emplace_back(m_stack[i], m_stack[i + 1]);
        }
        m_stack.resize(from);
    }
    void pushInteger(int64_t value)
    {
        Ref out = make(Value::Kind::integer);
        out->integer = value;
        push(out);
    }
    void pushString(std::string value)
    {
        Ref out = make(Value::Kind::string);
        out->text = std::move(value);
        push(out);
    }
    void memoize(uint64_t index)
    {
        if (m_stack.empty() || index > m_data.size()) {
            throw damaged();
        }
        m_memo[index] = m_stack.back();
    }
    void recall(uint64_t index)
    {
        const auto found = m_memo.find(index);
        if (found == m_memo.end()) {
            throw damaged();
        }
        push(found->second);
    }

    static Ref global(const std::string& name)
    {
        if (name != "collections.OrderedDict" && name != "torch._utils._rebuild_tensor_v2" &&
            !storageType(name)) {
            throw refused("it would call " + name);
        }
        Ref out = make(Value::Kind::global);
        out->text = name;
        return out;
    }

    // ("storage", torch.FloatStorage, "0", "cpu", 24)
    static Ref storage(const Value& id)
    {
        const auto& items = id.items;
        if (id.kind != Value::Kind::tuple || items.size() != 5 ||
            items[0]->kind != Value::Kind::string || items[0]->text != "storage" ||
            items[1]->kind != Value::Kind::global || items[2]->kind != Value::Kind::string ||
            items[4]->kind != Value::Kind::integer || items[4]->integer < 0) {
            throw notAStateDict();
        }
        const auto type = storageType(items[1]->text);
        if (!type) {
            throw notAStateDict();
        }
        Ref out = make(Value::Kind::storage);
        out->storage = {type->first, type->second, items[2]->text, uint64_t(items[4]->integer)};
        return out;
    }

    static std::vector<int64_t> integers(const Value& tuple)
    {
        if (tuple.kind != Value::Kind::tuple || tuple.items.size() > kMaxDimensions) {
            throw notAStateDict();
        }
        std::vector<int64_t> out;
        for (const Ref& item : tuple.items) {
            if (item->kind != Value::Kind::integer || item->integer < 0) {
                throw notAStateDict();
            }
            out.push_back(item->integer);
        }
        return out;
    }

    static Ref reduce(const Value& callable, const Value& arguments)
    {
        if (callable.kind != Value::Kind::global || arguments.kind != Value::Kind::tuple) {
            throw refused("it calls something that is not a known function");
        }
        const auto& a = arguments.items;
        if (callable.text == "collections.OrderedDict") {
            if (!a.empty()) {
                throw notAStateDict();
            }
            return make(Value::Kind::dict);
        }
        if (callable.text != "torch._utils._rebuild_tensor_v2") {
            throw refused("it would call " + callable.text);
        }
        // (storage, storage_offset, size, stride, requires_grad, backward_hooks[, metadata])
        if (a.size() < 6 || a.size() > 7 || a[0]->kind != Value::Kind::storage ||
            a[1]->kind != Value::Kind::integer || a[1]->integer < 0 ||
            a[4]->kind != Value::Kind::boolean || a[5]->kind != Value::Kind::dict ||
            !a[5]->entries.empty()) {
            throw notAStateDict();
        }
        Ref out = make(Value::Kind::tensor);
        out->tensor = {a[0]->storage, a[1]->integer, integers(*a[2]), integers(*a[3])};
        if (out->tensor.shape.size() != out->tensor.stride.size()) {
            throw notAStateDict();
        }
        return out;
    }

    const std::vector<uint8_t>& m_data;
    std::size_t m_position = 0;
    std::vector<Ref> m_stack;
    std::vector<std::size_t> m_marks;
    std::map<uint64_t, Ref> m_memo;
};

std::vector<uint8_t> readWhole(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw QuillmoreError::badFile("The weights file can't be opened.");
    }
    std::vector<uint8_t> data{std::istreambuf_iterator<char>(in), {}};
    if (in.bad()) {
        throw QuillmoreError::badFile("The weights file can't be read.");
    }
    return data;
}

// The number of elements of `tensor`, after checking that every one lies in its storage.
uint64_t elementCount(const Tensor& tensor)
{
    uint64_t count = 1;
    uint64_t last = uint64_t(tensor.offset); // the highest element the tensor reaches
    for (std::size_t d = 0; d < tensor.shape.size(); ++d) {
        const auto extent = uint64_t(tensor.shape[d]);
        const auto stride = uint64_t(tensor.stride[d]);
        if (extent != 0 && count > kMaxElements / extent) {
            throw notAStateDict();
        }
        count *= extent;
        if (extent != 0 && stride != 0) {
            if (extent - 1 > (std::numeric_limits<uint64_t>::max() - last) / stride) {
                throw damaged();
            }
            last += (extent - 1) * stride;
        }
    }
    if (count != 0 && last >= tensor.storage.count) {
        throw damaged();
    }
    return count;
}

// The bytes of `tensor` in row-major order from its storage's bytes (checked by elementCount).
std::vector<uint8_t> contiguous(const Tensor& tensor, const std::vector<uint8_t>& storage)
{
    const std::size_t size = tensor.storage.elementSize;
    const uint64_t count = elementCount(tensor);
    std::vector<uint8_t> out(std::size_t(count) * size);
    std::vector<int64_t> index(tensor.shape.size(), 0);
    for (uint64_t k = 0; k < count; ++k) {
        uint64_t element = uint64_t(tensor.offset);
        for (std::size_t d = 0; d < index.size(); ++d) {
            element += uint64_t(index[d]) * uint64_t(tensor.stride[d]);
        }
        std::memcpy(out.data() + k * size, storage.data() + element * size, size);
        for (std::size_t d = index.size(); d-- > 0;) {
            if (++index[d] < tensor.shape[d]) {
                break;
            }
            index[d] = 0;
        }
    }
    return out;
}

// The safetensors file: the header's length, the header, then each block's elements.
template <typename Extract>
void write(std::ofstream& out, const std::string& text, const std::vector<const Tensor*>& blocks,
           const Extract& extract)
{
    uint8_t length[8];
    for (int b = 0; b < 8; ++b) {
        length[b] = uint8_t(uint64_t(text.size()) >> (8 * b));
    }
    out.write(reinterpret_cast<const char*>(length), 8);
    out.write(text.data(), std::streamsize(text.size()));
    std::string loaded;
    std::vector<uint8_t> storage;
    for (const Tensor* tensor : blocks) {
        if (loaded != tensor->storage.key || storage.empty()) {
            storage = extract("data/" + tensor->storage.key);
            loaded = tensor->storage.key;
            if (tensor->storage.count > storage.size() / tensor->storage.elementSize) {
                throw damaged();
            }
        }
        const auto bytes = contiguous(*tensor, storage);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    out.flush();
    if (!out) {
        throw QuillmoreError::badFile(
            "We couldn't write the converted weights. Check that your disk has room.");
    }
}

} // namespace

void convertTorchCheckpoint(const std::filesystem::path& checkpoint,
                            const std::filesystem::path& safetensors)
{
    std::vector<uint8_t> data = readWhole(checkpoint);
    std::optional<ZipArchive> archive;
    try {
        archive.emplace(std::move(data));
    } catch (const QuillmoreError&) {
        // Also what an older torch.save wrote: a stream of pickles instead of a zip.
        throw damaged();
    }
    // NAME/data.pkl, NAME/byteorder, NAME/data/KEY
    std::map<std::string, const ZipArchive::Entry*> members;
    std::string prefix;
    for (const auto& entry : archive->entries()) {
        members[entry.name] = &entry;
        const auto slash = entry.name.find('/');
        if (slash != std::string::npos && entry.name.substr(slash + 1) == "data.pkl") {
            if (!prefix.empty()) {
                throw damaged();
            }
            prefix = entry.name.substr(0, slash + 1);
        }
    }
    if (prefix.empty()) {
        throw damaged();
    }
    const auto extract = [&](const std::string& name) {
        const auto found = members.find(prefix + name);
        if (found == members.end()) {
            throw damaged();
        }
        try {
            return archive->extract(*found->second);
        } catch (const QuillmoreError&) {
            throw damaged();
        }
    };
    if (members.contains(prefix + "byteorder")) {
        const auto order = extract("byteorder");
        if (std::string(order.begin(), order.end()) != "little") {
            throw QuillmoreError::badFile(
                "The weights file was saved on a big-endian machine, which this program doesn't "
                "read.");
        }
    }
    if (members.at(prefix + "data.pkl")->size > kMaxPickle) {
        throw notAStateDict();
    }
    const Ref top = StateDictReader(extract("data.pkl")).read();
    if (top->kind != Value::Kind::dict || top->entries.empty()) {
        throw notAStateDict();
    }
    std::vector<std::pair<std::string, Tensor>> tensors;
    for (const auto& [key, value] : top->entries) {
        if (key->kind != Value::Kind::string || value->kind != Value::Kind::tensor) {
            throw notAStateDict();
        }
        tensors.emplace_back(key->text, value->tensor);
    }

    // The layout first (the header comes before the tensors), each view of the same elements
    // once, in the order of their storages, so that one storage at a time is read afterwards.
    std::stable_sort(tensors.begin(), tensors.end(), [](const auto& a, const auto& b) {
        return a.second.storage.key < b.second.storage.key;
    });
    using View = std::tuple<std::string, std::string, int64_t, std::vector<int64_t>,
                            std::vector<int64_t>>;
    std::map<View, std::pair<uint64_t, uint64_t>> ranges;
    std::vector<const Tensor*> blocks;
    nlohmann::json header = nlohmann::json::object();
    header["__metadata__"] = {{"format", "pt"}};
    uint64_t end = 0;
    for (const auto& [name, tensor] : tensors) {
        if (name == "__metadata__" || header.contains(name)) {
            throw notAStateDict();
        }
        const View view{tensor.storage.key, tensor.storage.dtype, tensor.offset, tensor.shape,
                        tensor.stride};
        auto range = ranges.find(view);
        if (range == ranges.end()) {
            const auto member = members.find(prefix + "data/" + tensor.storage.key);
            if (member == members.end() ||
                tensor.storage.count > member->second->size / tensor.storage.elementSize) {
                throw damaged();
            }
            const uint64_t bytes = elementCount(tensor) * tensor.storage.elementSize;
            range = ranges.emplace(view, std::make_pair(end, end + bytes)).first;
            end += bytes;
            blocks.push_back(&tensor);
        }
        header[name] = {{"dtype", tensor.storage.dtype},
                        {"shape", tensor.shape},
                        {"data_offsets", {range->second.first, range->second.second}}};
    }

    std::string text = header.dump();
    // The tensors start on an 8-byte boundary, as safetensors writers keep them.
    text.append((8 - text.size() % 8) % 8, ' ');
    std::ofstream out(safetensors, std::ios::binary | std::ios::trunc);
    try {
        write(out, text, blocks, extract);
    } catch (...) {
        out.close();
        std::error_code ignored;
        std::filesystem::remove(safetensors, ignored);
        throw;
    }
}

} // namespace quillmore

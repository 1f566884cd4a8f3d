/*
 * Turns a torch.save zip into a safetensors file in one pass of checks followed by one pass of
 * writing. StoredZip maps the checkpoint and lists its members as views of the map;
 * StateDictReader runs the pickle member on a small stack machine and yields a tree of Values
 * whose tensors only describe where their elements lie. convertTorchCheckpoint matches those
 * descriptions with the storage members, gives each distinct view a byte range and builds the JSON
 * header. write then copies the elements out tensor by tensor. The views point into the map, so
 * the archive has to outlive all of these steps.
 */
#include "TorchCheckpoint.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "core/QuillmoreError.h"

namespace quillmore {
namespace {

// A pickle of a state dict is small (names, shapes, storage keys); the elements are elsewhere.
constexpr std::size_t kMaxPickle = 64u << 20;
// Deeper nesting than a state dict's (a dict of tensors of tuples) is refused, so a hostile
// pickle cannot build values whose destruction would exhaust the stack.
constexpr int kMaxDepth = 32;
// Bounds the length of a shape or stride tuple, and with it the index work contiguous does for
// each element.
constexpr std::size_t kMaxDimensions = 16;
// With elements of at most 8 bytes, a tensor at this limit takes 2^43 bytes, so multiplying a
// count by an element size cannot overflow 64 bits.
constexpr uint64_t kMaxElements = uint64_t{1} << 40;

// For bytes that break the zip, pickle or storage layout. Like the two helpers below it returns
// the error, and the caller throws it.
QuillmoreError damaged()
{
    return QuillmoreError::badFile("The weights file is damaged or isn't a PyTorch checkpoint.");
}

// For a pickle that asks for a call, a global or an instruction outside the permitted set; `what`
// ends up inside the sentence's parentheses.
QuillmoreError refused(const std::string& what)
{
    return QuillmoreError::badFile("The weights file holds more than weights (" + what +
                                   "); nothing in it was run.");
}

// For input that can be parsed but whose values have the wrong kind, count or nesting for a dict
// of tensors.
QuillmoreError notAStateDict()
{
    return QuillmoreError::badFile(
        "The weights file holds something other than named tensors, so it can't be read.");
}

// Describes a storage without holding its bytes. The count is the pickle's claim until
// convertTorchCheckpoint compares it with the size of the zip member.
struct Storage {
    std::string dtype; // safetensors' name: "F32", ...
    // storageType supplies 1, 2, 4 or 8; convertTorchCheckpoint divides by it, so a Storage still
    // at this default must not get that far.
    std::size_t elementSize = 0;
    // The last part of the member name NAME/data/KEY, and what convertTorchCheckpoint sorts
    // tensors by.
    std::string key;
    uint64_t count = 0; // elements
};

// A strided view of a storage. Offset and strides count elements, not bytes, and reduce makes sure
// that shape and stride have the same length and hold no negative number.
struct Tensor {
    Storage storage;
    int64_t offset = 0; // elements
    std::vector<int64_t> shape;
    std::vector<int64_t> stride;
};

// One pickled object. `kind` decides which of the other fields mean anything; the rest keep their
// defaults. Objects are shared through Ref, so a dict that was memoized while empty shows its
// later entries when it is recalled.
struct Value {
    enum class Kind {
        none,
        boolean,
        integer,
        real,
        string,
        tuple,
        list,
        dict,
        global,
        storage,
        tensor
    };
    Kind kind = Kind::none;
    // Also holds a boolean, as 0 or 1. The kind stays boolean, so True is not accepted where a
    // dimension is expected.
    int64_t integer = 0;
    std::string text; // a string, or a global's "module.name"
    // The elements of a tuple or a list, in pickle order.
    std::vector<std::shared_ptr<Value>> items;
    // A dict's pairs in pickle order. Repeated keys are kept here, and convertTorchCheckpoint
    // refuses them when it fills the header.
    std::vector<std::pair<std::shared_ptr<Value>, std::shared_ptr<Value>>> entries;
    Storage storage;
    Tensor tensor;
    // 1 for a value that holds nothing; deepen raises it as items are added.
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
    // Also part of the permitted globals: StateDictReader::global accepts any name found here, so
    // a new row both allows the global and gives its element layout.
    static const std::map<std::string, std::pair<std::string, std::size_t>> types = {
        {"torch.FloatStorage", {"F32", 4}}, {"torch.DoubleStorage", {"F64", 8}},
        {"torch.HalfStorage", {"F16", 2}},  {"torch.BFloat16Storage", {"BF16", 2}},
        {"torch.LongStorage", {"I64", 8}},  {"torch.IntStorage", {"I32", 4}},
        {"torch.ShortStorage", {"I16", 2}}, {"torch.CharStorage", {"I8", 1}},
        {"torch.ByteStorage", {"U8", 1}},   {"torch.BoolStorage", {"BOOL", 1}},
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
    // Keeps a view, not a copy, so the pickle's bytes must stay mapped while read() runs. Strings
    // are copied out, so the resulting Values do not depend on them afterwards.
    explicit StateDictReader(std::span<const uint8_t> pickle) : m_data(pickle) {}

    // Executes one instruction per turn until STOP and returns the single value left. Operands
    // come from the stack above the latest mark, and anything not listed in the switch is refused
    // rather than skipped, since skipping would leave the position and the stack out of step.
    Ref read()
    {
        for (;;) {
            const uint8_t op = byte();
            switch (op) {
            case 0x80: // PROTO
                // The version is checked and then dropped: which instructions are allowed does not
                // depend on it.
                if (byte() > 5) {
                    throw damaged();
                }
                break;
            case 0x95: // FRAME: a length that only helps streaming readers
                bytes(8);
                break;
            case '.': // STOP
                // A complete pickle leaves exactly its result. Leftover values or an open mark
                // mean that instructions were lost or added.
                if (m_stack.size() != 1 || !m_marks.empty()) {
                    throw damaged();
                }
                return m_stack.back();
            case '(': // MARK
                // A mark is the stack height at this moment, kept apart from the values. With
                // three values on the stack it is 3, and what is pushed next, from index 3 on,
                // belongs to the collection being built.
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
                // The opcode carries the tuple's length: 0x85 gives 1, 0x86 gives 2 and 0x87 gives
                // 3.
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
                // The item has to leave the stack first, so that the list it goes into is on top.
                // The list stays there for further appends.
                Ref item = pop();
                append(top(Value::Kind::list), {std::move(item)});
                break;
            }
            case 'e': {
                const std::size_t from = popMark();
                // The items are copied out before the stack is cut back to the mark, which brings
                // the list to the top.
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
                // Needs the dict, the key and the value above the latest mark. With exactly three
                // values the dict is at index 0 and setItems takes the pair from index 1.
                if (m_stack.size() < 3 + floor()) {
                    throw damaged();
                }
                setItems(*at(m_stack.size() - 3, Value::Kind::dict), m_stack.size() - 2);
                break;
            }
            case 'u': {
                const std::size_t from = popMark();
                // The dict sits just under the mark that was popped. It must exist, and it must
                // not lie below the next outer mark, where it would belong to an enclosing
                // collection.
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
                // More than 8 bytes would not fit the 64-bit integer field.
                if (n > 8) {
                    throw damaged();
                }
                // Zero bytes encode 0. signedLittle must not see n = 0, because its sign-bit shift
                // of 8 * n - 1 would wrap round.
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
                // The instruction has no operand: the next index is the number of memo entries so
                // far, so the first value gets 0.
                memoize(m_memo.size());
                break;
            case 'h':
                recall(unsignedLittle(1));
                break;
            case 'j':
                recall(unsignedLittle(4));
                break;
            case 'c': { // GLOBAL: "module\nname\n"
                // The two lines are read in separate statements because the order of calls within
                // one concatenation is not guaranteed, and the module comes first in the stream.
                std::string name = line();
                name += ".";
                name += line();
                push(global(name));
                break;
            }
            case 0x93: { // STACK_GLOBAL
                // The name was pushed last, so it comes off before the module. The joined text
                // goes through the same check as GLOBAL.
                Ref name = pop();
                Ref module = pop();
                if (name->kind != Value::Kind::string || module->kind != Value::Kind::string) {
                    throw damaged();
                }
                push(global(module->text + "." + name->text));
                break;
            }
            case 'Q': // BINPERSID: a storage, named by torch.save's persistent id
                // The tuple popped here lives until the end of the statement, and storage copies
                // what it needs from it.
                push(storage(*pop()));
                break;
            case 'R': { // REDUCE
                // The arguments lie above the callable. The call is not made: reduce recognises
                // the name and builds a Value in its place.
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
                // The object goes back unchanged and the state is dropped.
                push(object);
                break;
            }
            default: {
                static const char* kHex = "0123456789abcdef";
                // The two halves of the byte index the digits, so opcode 0x81 is reported as
                // "0x81".
                throw refused(std::string("pickle instruction 0x") + kHex[op >> 4] + kHex[op & 15]);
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
        // Compares with what is left instead of adding n to the position, since an 8-byte length
        // from the file could make that sum wrap. m_position never passes the end, so the
        // subtraction is sound.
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
        // Goes from the last byte to the first, so the bytes 34 12 become 0x12 and then 0x1234.
        // Callers ask for at most 8 bytes.
        for (std::size_t i = n; i-- > 0;) {
            value = (value << 8) | at[i];
        }
        return value;
    }
    int64_t signedLittle(std::size_t n)
    {
        uint64_t value = unsignedLittle(n);
        // Extends the sign of a short number: the single byte FE has bit 7 set, so the bits above
        // it are filled and the result is -2. Eight bytes already fill the value, and shifting by
        // 64 would be undefined.
        if (n < 8 && (value >> (8 * n - 1)) & 1) {
            value |= ~uint64_t{0} << (8 * n);
        }
        int64_t out = 0;
        std::memcpy(&out, &value, sizeof out);
        return out;
    }
    std::string text(uint64_t n)
    {
        // The length is checked against the remaining input before the string is allocated, so a
        // huge claimed length fails without taking memory.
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

    // The lowest index an instruction may consume: values under the latest mark belong to a
    // collection outside it. As pop stops here, a mark is never above the stack's height and
    // cutting back to it only shrinks the stack.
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
    // On an empty stack the index wraps to the largest value, which `at` rejects as out of range.
    Ref top(Value::Kind kind) { return at(m_stack.size() - 1, kind); }

    // Makes a holder at least one deeper than the item being added: a list holding a number has
    // depth 2, and a dict holding that list has 3. Depth 32 passes and 33 is refused.
    static void deepen(Value& holder, const Value& item)
    {
        holder.depth = std::max(holder.depth, item.depth + 1);
        if (holder.depth > kMaxDepth) {
            throw notAStateDict();
        }
    }
    // Gathers the values from `from` upwards in the order they were pushed, then removes them,
    // leaving the caller to push the result.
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
        // Keys and values alternate, so an odd number means that one of them is missing.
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
        // The memo refers to the value on top without popping it. An index larger than the
        // pickle's own length is refused.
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
        // The gate for both global instructions: a name outside the list ends the reading when it
        // is mentioned, before anything could use it.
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
        // The example above becomes {"F32", 4, "0", 24}. The fourth item, the device, is not
        // examined, and the count is not yet compared with the file.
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

    // Reads a shape or a stride. Negative numbers are refused because later arithmetic converts
    // these values to unsigned.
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

    // Stands in for the two permitted calls. An OrderedDict starts empty and gets its entries from
    // later instructions; a tensor becomes a description of its view, with no element read yet.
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
        // requires_grad had to be a boolean, but its value is not carried over; the optional
        // seventh argument is accepted without being looked at.
        out->tensor = {a[0]->storage, a[1]->integer, integers(*a[2]), integers(*a[3])};
        if (out->tensor.shape.size() != out->tensor.stride.size()) {
            throw notAStateDict();
        }
        return out;
    }

    // Parsing state for one pickle: the position moves only forward, marks are heights of m_stack,
    // and the memo is a map so that sparse indices cost nothing.
    std::span<const uint8_t> m_data;
    std::size_t m_position = 0;
    std::vector<Ref> m_stack;
    std::vector<std::size_t> m_marks;
    std::map<uint64_t, Ref> m_memo;
};

// The zip container torch.save writes, mapped into memory: every member stored (never
// compressed), ZIP64 records once sizes or offsets need them. Members are views of the map;
// their CRCs are not checked (the download's checksum covers the whole file).
class StoredZip {
public:
    explicit StoredZip(const std::filesystem::path& path)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            throw QuillmoreError::badFile("The weights file can't be opened.");
        }
        struct stat info {};
        // 22 bytes is the size of a zip's end record without a comment. The check also keeps the
        // subtraction in readDirectory from wrapping.
        if (::fstat(fd, &info) != 0 || info.st_size < 22) {
            ::close(fd);
            throw damaged();
        }
        m_length = std::size_t(info.st_size);
        // The mapping stays valid after the descriptor is closed, so the descriptor is not kept.
        m_map = ::mmap(nullptr, m_length, PROT_READ, MAP_PRIVATE, fd, 0);
        ::close(fd);
        if (m_map == MAP_FAILED) {
            m_map = nullptr;
            throw QuillmoreError::badFile("The weights file can't be read.");
        }
        readDirectory();
    }
    ~StoredZip()
    {
        if (m_map) {
            ::munmap(m_map, m_length);
        }
    }
    // A copy would unmap the same range a second time and leave the other object's views dangling.
    StoredZip(const StoredZip&) = delete;
    StoredZip& operator=(const StoredZip&) = delete;

    const std::map<std::string, std::span<const uint8_t>>& members() const { return m_members; }
    std::size_t size() const { return m_length; }

private:
    std::span<const uint8_t> bytes() const
    {
        return {static_cast<const uint8_t*>(m_map), m_length};
    }
    // Reads an n-byte little-endian field at any offset. Both comparisons avoid a sum that could
    // wrap, so offsets taken from the file can be passed in directly.
    uint64_t number(uint64_t at, std::size_t n) const
    {
        if (at > m_length || n > m_length - at) {
            throw damaged();
        }
        uint64_t value = 0;
        for (std::size_t i = n; i-- > 0;) {
            value = (value << 8) | bytes()[at + i];
        }
        return value;
    }

    // Finds the end record, follows it to the central directory and records a view of each
    // member's data. Each signature is checked before the fields behind it are used.
    void readDirectory()
    {
        // End of central directory: the last signature within the largest comment's reach.
        uint64_t end = m_length - 22;
        // A comment has at most 65,535 bytes. For a file of 100,000 bytes the search runs from
        // 99,978 down to 34,443; a shorter file may be searched to its start.
        const uint64_t lowest = m_length > 22 + 0xffff ? m_length - 22 - 0xffff : 0;
        while (number(end, 4) != 0x06054b50) {
            if (end == lowest) {
                throw damaged(); // also an older torch.save's stream of pickles
            }
            --end;
        }
        uint64_t count = number(end + 10, 2);
        uint64_t offset = number(end + 16, 4);
        if (count == 0xffff || offset == 0xffffffff) {
            // ZIP64 locator just before, pointing at the ZIP64 end record.
            if (end < 20 || number(end - 20, 4) != 0x07064b50) {
                throw damaged();
            }
            const uint64_t record = number(end - 20 + 8, 8);
            if (number(record, 4) != 0x06064b50) {
                throw damaged();
            }
            // Both numbers come from the ZIP64 record, even when only one of them was too large
            // for the old field.
            count = number(record + 32, 8);
            offset = number(record + 48, 8);
        }
        uint64_t at = offset;
        // The count is the file's claim. Each turn needs a valid signature and moves at least 46
        // bytes on, so an exaggerated count ends in an error.
        for (uint64_t i = 0; i < count; ++i) {
            if (number(at, 4) != 0x02014b50) {
                throw damaged();
            }
            const uint64_t method = number(at + 10, 2);
            uint64_t packed = number(at + 20, 4);
            uint64_t size = number(at + 24, 4);
            const uint64_t nameLength = number(at + 28, 2);
            const uint64_t extraLength = number(at + 30, 2);
            const uint64_t commentLength = number(at + 32, 2);
            uint64_t local = number(at + 42, 4);
            const uint64_t nameAt = at + 46;
            if (nameAt > m_length || nameLength > m_length - nameAt) {
                throw damaged();
            }
            const std::string name(reinterpret_cast<const char*>(bytes().data() + nameAt),
                                   std::size_t(nameLength));
            // ZIP64 extra field: the 8-byte values of the fields that say 0xffffffff, in order.
            for (uint64_t e = nameAt + nameLength; e + 4 <= nameAt + nameLength + extraLength;) {
                const uint64_t id = number(e, 2);
                const uint64_t length = number(e + 2, 2);
                if (id == 0x0001) {
                    uint64_t field = e + 4;
                    // Only saturated fields take a value. If size and local are 0xffffffff but
                    // packed is not, the first 8 bytes go to size and the next 8 to local.
                    for (uint64_t* value : {&size, &packed, &local}) {
                        if (*value == 0xffffffff && field + 8 <= e + 4 + length) {
                            *value = number(field, 8);
                            field += 8;
                        }
                    }
                }
                e += 4 + length;
            }
            // Views can only be handed out for uncompressed members, whose packed and plain sizes
            // agree.
            if (method != 0 || packed != size || number(local, 4) != 0x04034b50) {
                throw damaged();
            }
            // The local header has name and extra lengths of its own, which can differ from the
            // directory's. With local = 1000, a 13-byte name and 51 bytes of extra field, the data
            // starts at 1094.
            const uint64_t data = local + 30 + number(local + 26, 2) + number(local + 28, 2);
            if (data > m_length || size > m_length - data || m_members.contains(name)) {
                throw damaged();
            }
            m_members.emplace(name, bytes().subspan(std::size_t(data), std::size_t(size)));
            at = nameAt + nameLength + extraLength + commentLength;
        }
    }

    void* m_map = nullptr;
    std::size_t m_length = 0;
    // The spans point into the map and are valid only while this object lives.
    std::map<std::string, std::span<const uint8_t>> m_members;
};

// The number of elements of `tensor`, after checking that every one lies in its storage.
uint64_t elementCount(const Tensor& tensor)
{
    uint64_t count = 1;
    uint64_t last = uint64_t(tensor.offset); // the highest element the tensor reaches
    for (std::size_t d = 0; d < tensor.shape.size(); ++d) {
        const auto extent = uint64_t(tensor.shape[d]);
        const auto stride = uint64_t(tensor.stride[d]);
        // Dividing the limit tests the product before it is formed, so it cannot overflow. A zero
        // extent is excluded from the division and makes the count 0.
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
    // A tensor without elements reads nothing, so its offset does not matter.
    if (count != 0 && last >= tensor.storage.count) {
        throw damaged();
    }
    return count;
}

// The bytes of `tensor` in row-major order from its storage's bytes (checked by elementCount).
std::vector<uint8_t> contiguous(const Tensor& tensor, std::span<const uint8_t> storage)
{
    const std::size_t size = tensor.storage.elementSize;
    const uint64_t count = elementCount(tensor);
    std::vector<uint8_t> out(std::size_t(count) * size);
    std::vector<int64_t> index(tensor.shape.size(), 0);
    // The index counts like an odometer, last dimension fastest. Shape {2, 3} with stride {1, 2},
    // a transposed matrix, reads elements 0, 2, 4, 1, 3, 5.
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
void write(std::ofstream& out, const std::string& text, const std::vector<const Tensor*>& blocks,
           const std::map<std::string, std::span<const uint8_t>>& storages)
{
    uint8_t length[8];
    // Written byte by byte so the length is little-endian on any host: 300 is stored as 2C 01
    // followed by six zeros.
    for (int b = 0; b < 8; ++b) {
        length[b] = uint8_t(uint64_t(text.size()) >> (8 * b));
    }
    out.write(reinterpret_cast<const char*>(length), 8);
    out.write(text.data(), std::streamsize(text.size()));
    for (const Tensor* tensor : blocks) {
        // Only one tensor's copy is held at a time. The blocks have to come in the order in which
        // their ranges were assigned, since no offset is written here.
        const auto bytes = contiguous(*tensor, storages.at(tensor->storage.key));
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    out.flush();
    // Stream errors persist, so this one test after the flush also catches a file that did not
    // open and any earlier failed write.
    if (!out) {
        throw QuillmoreError::badFile(
            "We couldn't write the converted weights. Check that your disk has room.");
    }
}

} // namespace

// Everything is checked and laid out before the output is opened, so a refused checkpoint leaves
// an existing file at `safetensors` untouched.
void convertTorchCheckpoint(const std::filesystem::path& checkpoint,
                            const std::filesystem::path& safetensors)
{
    const StoredZip archive(checkpoint);
    // NAME/data.pkl, NAME/byteorder, NAME/data/KEY
    const auto& members = archive.members();
    std::string prefix;
    for (const auto& [name, data] : members) {
        const auto slash = name.find('/');
        // Compares what follows the first slash, so only a data.pkl directly inside the top folder
        // counts; "a/b/data.pkl" does not. A second match would make the folder ambiguous and is
        // refused.
        if (slash != std::string::npos && name.substr(slash + 1) == "data.pkl") {
            if (!prefix.empty()) {
                throw damaged();
            }
            prefix = name.substr(0, slash + 1);
        }
    }
    if (prefix.empty()) {
        throw damaged();
    }
    // The member is optional: without it the elements are taken as little-endian.
    if (const auto order = members.find(prefix + "byteorder"); order != members.end()) {
        if (std::string(order->second.begin(), order->second.end()) != "little") {
            throw QuillmoreError::badFile(
                "The weights file was saved on a big-endian machine, which this program doesn't "
                "read.");
        }
    }
    const auto pickle = members.at(prefix + "data.pkl");
    if (pickle.size() > kMaxPickle) {
        throw notAStateDict();
    }
    const Ref top = StateDictReader(pickle).read();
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
    // once, in the order of their storages, so the map is read from front to back.
    std::stable_sort(tensors.begin(), tensors.end(), [](const auto& a, const auto& b) {
        // Keys compare as text, so "10" comes before "2". Tensors of the same storage keep their
        // order from the dict.
        return a.second.storage.key < b.second.storage.key;
    });
    using View =
        std::tuple<std::string, std::string, int64_t, std::vector<int64_t>, std::vector<int64_t>>;
    std::map<View, std::pair<uint64_t, uint64_t>> ranges;
    // Points into `tensors`, which must not be sorted or resized from here on.
    std::vector<const Tensor*> blocks;
    std::map<std::string, std::span<const uint8_t>> storages;
    nlohmann::json header = nlohmann::json::object();
    header["__metadata__"] = {{"format", "pt"}};
    // Offsets count from the first tensor byte after the header, not from the start of the file.
    uint64_t end = 0;
    for (const auto& [name, tensor] : tensors) {
        // A repeated name would overwrite the earlier tensor's entry, and "__metadata__" is
        // reserved for the format's own entry.
        if (name == "__metadata__" || header.contains(name)) {
            throw notAStateDict();
        }
        const View view{tensor.storage.key, tensor.storage.dtype, tensor.offset, tensor.shape,
                        tensor.stride};
        auto range = ranges.find(view);
        if (range == ranges.end()) {
            const auto member = members.find(prefix + "data/" + tensor.storage.key);
            // The member may be larger than the claimed count but not smaller. Together with
            // elementCount this keeps contiguous inside the member's bytes.
            if (member == members.end() ||
                tensor.storage.count > member->second.size() / tensor.storage.elementSize) {
                throw damaged();
            }
            storages.emplace(tensor.storage.key, member->second);
            const uint64_t bytes = elementCount(tensor) * tensor.storage.elementSize;
            // Six F32 elements placed when end is 16 get the range 16 to 40, and the next new view
            // starts at 40.
            range = ranges.emplace(view, std::make_pair(end, end + bytes)).first;
            end += bytes;
            // Views that repeat elements (stride 0) could ask for far more than the file holds;
            // a state dict's tensors unpack to about its own size.
            if (end > 2 * uint64_t(archive.size()) + (1u << 20)) {
                throw QuillmoreError::badFile("The weights file's tensors would unpack to far "
                                              "more than the file holds, so it can't be read.");
            }
            blocks.push_back(&tensor);
        }
        // Names whose view was already placed reuse its range, so they appear in the header
        // without adding a block.
        header[name] = {{"dtype", tensor.storage.dtype},
                        {"shape", tensor.shape},
                        {"data_offsets", {range->second.first, range->second.second}}};
    }

    std::string text = header.dump();
    // The tensors start on an 8-byte boundary, as safetensors writers keep them.
    text.append((8 - text.size() % 8) % 8, ' ');
    std::ofstream out(safetensors, std::ios::binary | std::ios::trunc);
    try {
        write(out, text, blocks, storages);
    } catch (...) {
        // Removes the partial output. The stream is closed first, and the error_code overload
        // keeps a failed removal from replacing the error being rethrown.
        out.close();
        std::error_code ignored;
        std::filesystem::remove(safetensors, ignored);
        throw;
    }
}

} // namespace quillmore

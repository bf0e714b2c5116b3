// The binary property-list reader and the keyed archive codec, checked against hand-made lists and
// python3 plistlib as the independent writer and reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "foundation/Process.h"
#include "foundation/PropertyList.h"
#include "runtime/BinaryPlist.h"
#include "runtime/Collections.h"
#include "runtime/KeyedArchive.h"

namespace {

using namespace plat;
using namespace plat::runtime;
using Bytes = std::vector<std::uint8_t>;

// A binary list of the given objects (object 0 on top), references and offsets of the given widths.
Bytes bplist(const std::vector<Bytes>& objects, int refSize = 1, int offsetSize = 4) {
    // Lays out an 8-byte header, the objects, a big-endian table of their offsets and a 32-byte
    // trailer. For the single object {0xA1, 0x00} the object is at 8, the table at 10 with the
    // entry 00 00 00 08, and the trailer at 14, 46 bytes in all. References inside objects are not
    // generated: the caller writes them in the width it passes as refSize.
    Bytes out{'b', 'p', 'l', 'i', 's', 't', '0', '0'};
    std::vector<std::uint64_t> offsets;
    for (const auto& object : objects) {
        offsets.push_back(out.size());
        out.insert(out.end(), object.begin(), object.end());
    }
    std::uint64_t table = out.size();
    for (auto offset : offsets)
        for (int i = offsetSize - 1; i >= 0; --i) out.push_back(std::uint8_t(offset >> (8 * i)));
    // Bytes 8 to 15 take the object count and 24 to 31 the table offset. Bytes 16 to 23, the index
    // of the top object, stay zero, which is what puts object 0 on top.
    Bytes trailer(32, 0);
    trailer[6] = std::uint8_t(offsetSize);
    trailer[7] = std::uint8_t(refSize);
    for (int i = 0; i < 8; ++i) {
        trailer[8 + i] = std::uint8_t(std::uint64_t(objects.size()) >> (8 * (7 - i)));
        trailer[24 + i] = std::uint8_t(table >> (8 * (7 - i)));
    }
    out.insert(out.end(), trailer.begin(), trailer.end());
    return out;
}

// `ok` tells a failed read apart from a successful one, which the value alone might not show.
struct Read {
    bool ok = false;
    Value value;
};

// Reads object `index` of a list made by bplist().
Read readObject(const Bytes& list, std::uint64_t index, std::unordered_set<std::uint64_t>* inProgress = nullptr) {
    // Goes through the reader's three steps: the trailer, the object's offset from the table, then
    // the object itself. A failure in one of them leaves `ok` false.
    BinaryPlistTrailer trailer;
    std::uint64_t top = 0;
    Read read;
    if (!binaryPlistTopLevelInfo(list.data(), list.size(), trailer, top)) return read;
    std::uint64_t offset = 0;
    if (!binaryPlistOffsetOfObject(list.data(), list.size(), trailer, index, offset)) return read;
    read.ok = readBinaryPlistObject(list.data(), list.size(), offset, trailer, 0, nullptr, inProgress, 0, read.value);
    return read;
}

std::string python(const std::string& script, const std::vector<std::string>& args = {}) {
    // What follows the script on the command line reaches it as sys.argv[1] and up.
    std::vector<std::string> argv{"python3", "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    auto result = runProcess("/usr/bin/env", argv);
    EXPECT_TRUE(result && result->exitStatus == 0) << (result ? result->errorOutput : "python3 not started");
    // A failed script is recorded as a test failure but does not stop the caller, which goes on
    // with whatever output there is.
    return result ? result->output : std::string();
}

// The array is writable because mkstemp replaces the X's with the name it created. The file is
// left in place, and the caller has to remove it.
std::string writeTemp(const Bytes& bytes) {
    char path[] = "/tmp/orv-archive-XXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    FILE* file = fdopen(fd, "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return path;
}

// Reserves a file name with an empty file, has the script write its bytes to sys.argv[1], then
// reads them back and removes the file.
Bytes fromPython(const std::string& script) {
    std::string path = writeTemp({});
    python(script, {path});
    std::ifstream in(path, std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    return bytes;
}

// Name and reason must match exactly. An exception of another type is not caught here and fails
// the test by itself.
void expectRaises(const std::function<void()>& call, const std::string& name, const std::string& reason) {
    try {
        call();
        ADD_FAILURE() << "no exception, expected " << reason;
    } catch (const RuntimeException& e) {
        EXPECT_EQ(e.name(), name);
        EXPECT_EQ(e.reason(), reason);
    }
}

TEST(BinaryPlistReader, LeavesAndCounts) {
    Bytes twenty(20, 'a');
    // A string whose length does not fit in its first byte: 0x10 0x14 after it is the integer 20,
    // the number of characters that follow.
    Bytes longString{0x5F, 0x10, 0x14};
    longString.insert(longString.end(), twenty.begin(), twenty.end());
    // A 16-byte integer. The reader keeps the low 8 bytes, so the result is 42 and not an error.
    Bytes wide{0x14};
    for (int i = 0; i < 8; ++i) wide.push_back(0xFF);  // the high half, dropped
    for (int i = 0; i < 7; ++i) wide.push_back(0);
    wide.push_back(42);
    auto list = bplist({longString, {0x5F, 0x50, 'x'}, wide, {0x12, 0xB2, 0xD0, 0x5E, 0x00}, {0x10, 0xC8},
                        {0x84, 0x01, 0, 0, 0, 0}, {0x84, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, {0x70}, {0x23, 0x3F, 0xF8, 0, 0, 0, 0, 0, 0}});
    EXPECT_EQ(readObject(list, 0).value, Value(std::string(20, 'a')));
    EXPECT_FALSE(readObject(list, 1).ok);  // a count that is no integer
    EXPECT_EQ(readObject(list, 2).value, Value(42));
    // 0xB2D05E00 has its top bit set and must come out as 3000000000, not as a negative number.
    // The same holds for the single byte 0xC8, read as 200.
    EXPECT_EQ(readObject(list, 3).value, Value(3000000000LL));
    EXPECT_EQ(readObject(list, 4).value, Value(200));
    EXPECT_FALSE(readObject(list, 5).ok);  // a UID above 32 bits
    // This UID is five bytes long like the refused one before it, but its value fits in 32 bits:
    // the limit is on the value and not on the width.
    EXPECT_EQ(uidValue(readObject(list, 6).value), 0xFFFFFFFFu);
    EXPECT_FALSE(readObject(list, 7).ok);
    EXPECT_EQ(readObject(list, 8).value, Value(1.5));

    BinaryPlistTrailer trailer;
    std::uint64_t top = 0;
    ASSERT_TRUE(binaryPlistTopLevelInfo(list.data(), list.size(), trailer, top));
    // These offsets fall inside the 8-byte header, where no object can start.
    for (std::uint64_t offset : {0, 1, 7}) {
        Value v;
        EXPECT_FALSE(readBinaryPlistObject(list.data(), list.size(), offset, trailer, 0, nullptr, nullptr, 0, v));
    }
    Value v;
    // The first byte of the offset table is past the last object, so an object may not start there
    // either.
    EXPECT_FALSE(readBinaryPlistObject(list.data(), list.size(), trailer.offsetTableOffset, trailer, 0, nullptr,
                                       nullptr, 0, v));
}

TEST(BinaryPlistReader, ContainersCyclesAndNesting) {
    // An array holding itself fails, by depth without a set and at once with one.
    auto cyclic = bplist({{0xA1, 0x00}});
    EXPECT_FALSE(readObject(cyclic, 0).ok);
    // The set holds the objects being read at the moment. Meeting object 0 again while it is in
    // the set ends the read without going down to the depth limit.
    std::unordered_set<std::uint64_t> inProgress;
    EXPECT_FALSE(readObject(cyclic, 0, &inProgress).ok);

    // 200 pairs read whole, as libplist reads them.
    Dictionary big;
    // The pair count is too large for the dictionary's first byte, and 200 different keys with 200
    // different numbers are more objects than one-byte references can reach. Both wider forms are
    // read here.
    for (int i = 0; i < 200; ++i) big["key" + std::to_string(i)] = Value(i);
    auto bytes = plist::binary(Value(big));
    ASSERT_TRUE(bytes);
    BinaryPlistTrailer trailer;
    std::uint64_t top = 0;
    ASSERT_TRUE(binaryPlistTopLevelInfo(bytes->data(), bytes->size(), trailer, top));
    Value read;
    ASSERT_TRUE(readBinaryPlistObject(bytes->data(), bytes->size(), top, trailer, 0, nullptr, nullptr, 0, read));
    EXPECT_EQ(read, Value(big));
    // Reads the keys on their own from the same offset, and must agree with the full read on their
    // number.
    auto keys = readBinaryPlistDictionaryKeys(bytes->data(), bytes->size(), top, trailer);
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->size(), 200u);

    // 100,000 nested arrays: refused at the nesting limit, without exhausting the stack.
    std::vector<Bytes> nested;
    // Each array holds a reference to the next and the last is empty, so there is no cycle and
    // depth is the one reason to refuse. Indexes up to 99,999 do not fit in 16 bits, hence the
    // three-byte references.
    for (std::uint32_t i = 0; i < 100000; ++i) {
        std::uint32_t next = i + 1 < 100000 ? i + 1 : i;
        nested.push_back(i + 1 < 100000 ? Bytes{0xA1, std::uint8_t(next >> 16), std::uint8_t(next >> 8), std::uint8_t(next)}
                                        : Bytes{0xA0});
    }
    EXPECT_FALSE(readObject(bplist(nested, 3), 0).ok);
}

// An archive of {"$version", "$top", "$objects"} written by libplist from a plain value.
Bytes archiveOf(const Array& objects, std::int64_t version = kKeyedArchiveVersion) {
    // The root is fixed at index 1, so callers put "$null" at 0 and the object under test right
    // after it. References are spelled as dictionaries with the single key "CF$UID".
    Dictionary top{{"root", Value(Dictionary{{"CF$UID", Value(1)}})}};
    auto bytes = plist::binary(Value(Dictionary{{"$archiver", Value("NSKeyedArchiver")},
                                                {"$version", Value(static_cast<long long>(version))},
                                                {"$top", Value(top)},
                                                {"$objects", Value(objects)}}));
    // A list that cannot be written comes back empty, and opening empty data raises, as the first
    // check of OpeningErrors shows.
    return bytes ? *bytes : Bytes();
}

Value uid(std::uint64_t n) { return Value(Dictionary{{"CF$UID", Value(static_cast<long long>(n))}}); }

TEST(KeyedUnarchiver, OpeningErrors) {
    // Failures come in two kinds: empty data and a missing "$top" raise, while bytes that are no
    // list, a foreign version and a dangling reference give nothing.
    expectRaises([] { NSKeyedUnarchiver1::unarchiveObjectWithData({}); }, kInvalidUnarchiveOperationException,
                 "Failed to open archive");
    EXPECT_TRUE(NSKeyedUnarchiver1::unarchiveObjectWithData(Bytes(14, 'b')).isNothing());
    EXPECT_TRUE(NSKeyedUnarchiver1::unarchiveObjectWithData(archiveOf({"$null", "text"}, 99999)).isNothing());
    // Same objects as the line before but with the expected version, which shows that the version
    // alone made that one fail.
    EXPECT_EQ(NSKeyedUnarchiver1::unarchiveObjectWithData(archiveOf({"$null", "text"})), Value("text"));

    // Written as XML, so this and the dangling reference below go through the text form and not
    // the binary reader.
    std::string noTop = *plist::xml(Value(Dictionary{{"$version", Value(100000)}, {"$objects", Value(Array{"$null"})}}));
    expectRaises([&] { NSKeyedUnarchiver1::unarchiveObjectWithData(Bytes(noTop.begin(), noTop.end())); },
                 kInvalidUnarchiveOperationException, "Improperly formatted archive");
    // A reference beyond "$objects" of a text archive gives nothing.
    std::string dangling = *plist::xml(Value(Dictionary{{"$version", Value(100000)},
                                                        {"$top", Value(Dictionary{{"root", uid(999)}})},
                                                        {"$objects", Value(Array{"$null"})}}));
    EXPECT_TRUE(NSKeyedUnarchiver1::unarchiveObjectWithData(Bytes(dangling.begin(), dangling.end())).isNothing());
}

// Records the calls in order, so one comparison checks both their sequence and that neither is
// repeated.
struct CountingDelegate : NSKeyedUnarchiverDelegate {
    std::vector<std::string> calls;
    void unarchiverWillFinish(NSKeyedUnarchiver1&) override { calls.push_back("will"); }
    void unarchiverDidFinish(NSKeyedUnarchiver1&) override { calls.push_back("did"); }
};

TEST(KeyedUnarchiver, TypedCallsAndFinishing) {
    // Top: "n" an integer, "o" and "$o" the same object.
    Dictionary top{{"n", Value(7)}, {"o", uid(1)}, {"$0", Value(70000)}, {"$1", Value(1LL << 40)}, {"$2", Value(1)}};
    auto bytes = plist::binary(Value(Dictionary{{"$version", Value(100000)},
                                                {"$top", Value(top)},
                                                {"$objects", Value(Array{"$null", "shared"})}}));
    ASSERT_TRUE(bytes);
    NSKeyedUnarchiver1 coder;
    ASSERT_TRUE(coder.initForReadingWithData(*bytes));
    EXPECT_EQ(coder.decodeIntForKey("n"), 7);
    EXPECT_EQ(coder.decodeObjectForKey("o"), Value("shared"));
    // The top dictionary has no "$o" entry; the lookup has to arrive at the object stored under
    // "o".
    EXPECT_EQ(coder.decodeObjectForKey("$o"), Value("shared"));
    // The marker byte of an integer, the same that opens the 200 in LeavesAndCounts.
    EXPECT_EQ(coder.getValueTypeForKey("n"), 0x10);

    std::uint8_t wide[8];
    // Fills the buffer with a known byte so that a write past the fourth one would show up in
    // wide[4].
    std::memset(wide, 0xEE, sizeof wide);
    // Typed reads name no key: they take "$0", "$1" and so on in turn. This one gets 70000 and the
    // "q" below gets 1 << 40, a value that would not survive in four bytes.
    coder.decodeValueOfObjCType("l", wide, 4);
    EXPECT_EQ(wide[4], 0xEE);  // 4 bytes written, no more
    std::uint32_t four = 0;
    std::memcpy(&four, wide, 4);
    EXPECT_EQ(four, 70000u);
    std::int64_t eight = 0;
    coder.decodeValueOfObjCType("q", &eight, sizeof eight);
    EXPECT_EQ(eight, 1LL << 40);
    std::uint32_t small = 0xABCD;
    // An 8-byte type into a 4-byte target is refused before anything is written, which the check
    // of `small` below confirms.
    expectRaises([&] { coder.decodeValueOfObjCType("q", &small, sizeof small); }, kInvalidArgumentException,
                 "Unsupported type");
    EXPECT_EQ(small, 0xABCDu);
    expectRaises([&] { coder.decodeValueOfObjCType("x", &small, sizeof small); }, kInvalidArgumentException,
                 "Unsupported type: x");

    CountingDelegate delegate;
    coder.setDelegate(&delegate);
    coder.finishDecoding();
    // Finishing twice is allowed, and the delegate hears of it once.
    coder.finishDecoding();
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"will", "did"}));
    expectRaises([&] { coder.decodeIntForKey("n"); }, kInvalidUnarchiveOperationException,
                 "Tried to decode after unarchiver has completed");
    // After finishing, a number can no longer be decoded, but an object asked for by key is still
    // returned.
    EXPECT_EQ(coder.decodeObjectForKey("o"), Value("shared"));
}

TEST(KeyedUnarchiver, ObjectsCyclesAndDepth) {
    // An array holding itself decodes to itself.
    Array objects{"$null", Value(Dictionary{{"$class", uid(2)}, {"NS.objects", Value(Array{uid(1), uid(3)})}}),
                  Value(Dictionary{{"$classname", Value("NSMutableArray")},
                                   {"$classes", Value(Array{"NSMutableArray", "NSArray", "NSObject"})}}),
                  "x"};
    auto self = NSKeyedUnarchiver1::unarchiveObjectWithData(archiveOf(objects)).objectAs<MutableArray>();
    ASSERT_TRUE(self);
    ASSERT_EQ(self->count(), 2u);
    // Compares the pointer and not the contents: the element must be the very array that holds it,
    // so the array has to be known to the decoder before its elements are read.
    EXPECT_EQ(self->objectAtIndex(0).object(), self);
    EXPECT_EQ(self->objectAtIndex(1), Value("x"));
    // The array holds a shared pointer to itself and would never be freed unless the test breaks
    // the cycle.
    self->removeAllObjects();

    // A class of no registration gives nothing; so do 100,000 arrays each holding the next.
    Array unknown{"$null", Value(Dictionary{{"$class", uid(2)}}),
                  Value(Dictionary{{"$classname", Value("NSTask")}, {"$classes", Value(Array{"NSTask", "NSObject"})}})};
    EXPECT_TRUE(NSKeyedUnarchiver1::unarchiveObjectWithData(archiveOf(unknown)).isNothing());
    Array chain{"$null"};
    Value cls = Value(Dictionary{{"$classname", Value("NSArray")}, {"$classes", Value(Array{"NSArray", "NSObject"})}});
    // "$null" is at 0 and the arrays at 1 to 100,000, so the class they share comes at 100,001. It
    // is therefore pushed last, after the loop.
    const std::uint64_t count = 100000, classUID = count + 1;
    for (std::uint64_t i = 1; i <= count; ++i)
        chain.push_back(Value(Dictionary{{"$class", uid(classUID)},
                                         {"NS.objects", Value(i < count ? Array{uid(i + 1)} : Array{})}}));
    chain.push_back(cls);
    EXPECT_TRUE(NSKeyedUnarchiver1::unarchiveObjectWithData(archiveOf(chain)).isNothing());
}

// Keeps a weak reference to every object decoding makes, so that a test sees which outlive it.
class CountingUnarchiver : public NSKeyedUnarchiver1 {
public:
    static Value read(const Bytes& data) { return unarchive<CountingUnarchiver>(data); }
    static std::size_t alive() {
        return std::size_t(std::count_if(made().begin(), made().end(), [](const auto& o) { return !o.expired(); }));
    }
    // One list for the whole process, shared by every instance of the class, so a test clears it
    // before each read it wants to count.
    static std::vector<std::weak_ptr<Object>>& made() {
        static std::vector<std::weak_ptr<Object>> objects;
        return objects;
    }
    // Takes the class the base finds and returns a copy whose allocate also records the new
    // object. The copy lives in counted_, whose elements do not move when others are added, so the
    // pointer stays valid as long as the unarchiver does. Asking again starts from the base's
    // class, so the wrappers do not pile up.
    const ArchivableClass* classForClassName(const std::string& name) override {
        const ArchivableClass* cls = NSKeyedUnarchiver1::classForClassName(name);
        // An unknown class, or one that allocates nothing, is passed on unchanged: there is no
        // object to record.
        if (!cls || !cls->allocate) return cls;
        ArchivableClass& counted = counted_[name];
        counted = *cls;
        counted.allocate = [make = cls->allocate] {
            ObjectPtr object = make();
            made().push_back(object);
            return object;
        };
        return &counted;
    }

private:
    std::unordered_map<std::string, ArchivableClass> counted_;
};

TEST(KeyedUnarchiver, CyclesLeftOutOfTheResultDoNotOutliveIt) {
    Value arrayClass(Dictionary{{"$classname", Value("NSMutableArray")},
                                {"$classes", Value(Array{"NSMutableArray", "NSArray", "NSObject"})}});
    Value dictionaryClass(Dictionary{{"$classname", Value("NSDictionary")},
                                     {"$classes", Value(Array{"NSDictionary", "NSObject"})}});
    // Object 3 is an array holding itself, inside a container that gives nothing: an array with
    // an element that decodes to nothing, a dictionary with more objects than keys.
    Value selfHolding(Dictionary{{"$class", uid(2)}, {"NS.objects", Value(Array{uid(3)})}});
    // In the first case the outer array's second element is "$null", which decodes to nothing. In
    // the second the dictionary has one key for two objects, both of them object 3. Either way the
    // self-holding array has been built by the time the container is given up.
    std::vector<Array> cases{
        {"$null", Value(Dictionary{{"$class", uid(2)}, {"NS.objects", Value(Array{uid(3), uid(0)})}}), arrayClass,
         selfHolding},
        {"$null", Value(Dictionary{{"$class", uid(4)}, {"NS.keys", Value(Array{uid(5)})}, {"NS.objects", Value(Array{uid(3), uid(3)})}}),
         arrayClass, selfHolding, dictionaryClass, "k"},
    };
    for (const auto& objects : cases) {
        CountingUnarchiver::made().clear();
        EXPECT_TRUE(CountingUnarchiver::read(archiveOf(objects)).isNothing());
        // The outer container and object 3, which is made once even where it is referred to twice.
        // This also proves that the cycle did exist before the check that nothing is left.
        EXPECT_EQ(CountingUnarchiver::made().size(), 2u);
        // Reference counting alone cannot free an array that holds itself, so zero here means the
        // unarchiver broke the cycle.
        EXPECT_EQ(CountingUnarchiver::alive(), 0u);
    }
    // A cycle in the result is the caller's: it stays whole.
    CountingUnarchiver::made().clear();
    Value holdsItself(Dictionary{{"$class", uid(2)}, {"NS.objects", Value(Array{uid(1)})}});
    auto self = CountingUnarchiver::read(archiveOf({"$null", holdsItself, arrayClass})).objectAs<MutableArray>();
    ASSERT_TRUE(self);
    EXPECT_EQ(self->objectAtIndex(0).object(), self);
    self->removeAllObjects();
}

TEST(KeyedArchiver, PlistlibReadsWhatItWritesAndItReadsBack) {
    auto dictionary = MutableDictionary::make();
    dictionary->setObjectForKey(Value(Array{Value(1), Value("two"), Value(2.5)}), Value("list"));
    dictionary->setObjectForKey(Value(MutableDictionary::make()), Value("empty"));
    dictionary->setObjectForKey(Value(Data{1, 2, 3}), Value("data"));
    auto data = NSKeyedArchiver::archivedDataWithRootObject(Value(dictionary));
    ASSERT_TRUE(data);
    std::string path = writeTemp(*data);
    // The script first checks that every UID points inside "$objects", then follows root, class
    // and keys by hand, so it does not depend on the reader tested here.
    std::string report = python(R"(
import plistlib, sys
a = plistlib.loads(open(sys.argv[1], 'rb').read())
objs = a['$objects']
def check(v):
    if isinstance(v, plistlib.UID): assert v.data < len(objs), v
    elif isinstance(v, dict): [check(x) for x in v.values()]
    elif isinstance(v, list): [check(x) for x in v]
check(a)
root = objs[a['$top']['root'].data]
cls = objs[root['$class'].data]
keys = [objs[k.data] for k in root['NS.keys']]
empty = objs[root['NS.objects'][keys.index('empty')].data]
print(a['$archiver'], a['$version'], objs[0], cls['$classes'], sorted(keys), len(empty['NS.keys']), len(empty['NS.objects']))
)",
                                {path});
    // Removed before the comparison, so a failed check leaves no file behind.
    std::remove(path.c_str());
    // An empty dictionary still has to carry both "NS.keys" and "NS.objects", each of length 0,
    // which are the two zeros at the end.
    EXPECT_EQ(report,
              "NSKeyedArchiver 100000 $null ['NSMutableDictionary', 'NSDictionary', 'NSObject'] ['data', 'empty', "
              "'list'] 0 0\n");

    auto back = NSKeyedUnarchiver1::unarchiveObjectWithData(*data).objectAs<MutableDictionary>();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->objectForKey(Value("data")), Value(Data{1, 2, 3}));
    // The list went in as a plain Array and comes back as a MutableArray object, while the bytes
    // under "data" come back as a plain value.
    auto list = back->objectForKey(Value("list")).objectAs<MutableArray>();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->array(), (Array{Value(1), Value("two"), Value(2.5)}));
}

TEST(KeyedUnarchiver, ReadsAnArchiveOfPlistlibAsItsTextForm) {
    // An archive from an independent writer: the root at 1 refers to its class at 2 and to its
    // elements at 3 and 4. The "é" is there to take a string outside ASCII through both forms.
    auto binary = fromPython(R"(
import plistlib, sys
from plistlib import UID
cls = {'$classname': 'NSMutableArray', '$classes': ['NSMutableArray', 'NSArray', 'NSObject']}
a = {'$archiver': 'NSKeyedArchiver', '$version': 100000, '$top': {'root': UID(1)},
     '$objects': ['$null', {'$class': UID(2), 'NS.objects': [UID(3), UID(4)]}, cls, 'é', 42]}
open(sys.argv[1], 'wb').write(plistlib.dumps(a, fmt=plistlib.FMT_BINARY))
)");
    auto parsed = plist::parse(binary);
    ASSERT_TRUE(parsed);
    std::string xml = *plist::xml(*parsed);
    // The same archive is read as binary and as XML made from the parsed list, and both must give
    // equal arrays.
    for (const Bytes& bytes : {binary, Bytes(xml.begin(), xml.end())}) {
        auto array = NSKeyedUnarchiver1::unarchiveObjectWithData(bytes).objectAs<MutableArray>();
        ASSERT_TRUE(array);
        EXPECT_EQ(array->array(), (Array{Value("é"), Value(42)}));
    }
}

}  // namespace

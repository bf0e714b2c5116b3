// Interface Builder archives: the modelled objects, the container, and archives read by python3
// plistlib and written by it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <unordered_map>

#include "foundation/Log.h"
#include "foundation/Process.h"
#include "foundation/PropertyList.h"
#include "ibarchive/ArchivedViews.h"
#include "ibarchive/KeyedArchivers.h"
#include "ibarchive/ObjectContainer.h"
#include "testing/TestSupport.h"

namespace {

using namespace mirelo;
using plat::Value;
namespace rt = plat::runtime;

// Returns the path of a new file in /tmp, which the caller has to remove. Called with empty bytes,
// it reserves a path for a script to write to.
std::string writeTemp(const plat::Data& bytes) {
    // An array and not a pointer to a literal, because mkstemp writes the name it picks over the
    // six X's.
    char path[] = "/tmp/orv-ibarchive-XXXXXX";
    int fd = mkstemp(path);
    // EXPECT and not ASSERT: the fatal macros return without a value and so cannot be used in a
    // function that returns a string.
    EXPECT_GE(fd, 0);
    // fdopen takes the descriptor over, so the fclose below closes both and a separate close(fd)
    // would be one too many.
    FILE* file = fdopen(fd, "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return path;
}

// Reads to the end of the stream, which the default-made iterator stands for. A file that cannot
// be opened gives empty data, not an error, so the mistake shows up in a later check.
plat::Data fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return plat::Data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs the script and returns what it printed; args reach it as sys.argv[1] onwards. A script that
// fails marks the test as failed but does not stop it, and the caller still gets whatever output
// there was.
std::string python(const std::string& script, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"python3", "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    // Goes through env so that python3 is found on the PATH instead of at a fixed place.
    auto result = plat::runProcess("/usr/bin/env", argv);
    EXPECT_TRUE(result && result->exitStatus == 0) << (result ? result->errorOutput : "python3 not started");
    return result ? result->output : std::string();
}

// python3 plistlib's reading of two archives, each object's keys and values with references
// followed: "True" when they hold the same.
const char* const kTree = R"(
import plistlib, sys
def tree(path):
    # A reference as text holds it is a dictionary of "CF$UID" alone.
    def uids(v):
        if isinstance(v, dict): return plistlib.UID(v['CF$UID']) if list(v) == ['CF$UID'] else {k: uids(x) for k, x in v.items()}
        return [uids(x) for x in v] if isinstance(v, list) else v
    a = uids(plistlib.load(open(path, 'rb')))
    objs = a['$objects']
    def r(v, depth):
        assert depth < 20
        if isinstance(v, plistlib.UID):
            o = objs[v.data]
            return None if o == '$null' else r(o, depth + 1)
        if isinstance(v, dict):
            out = {k: r(x, depth + 1) for k, x in v.items() if k != '$class'}
            if '$class' in v: out['$class'] = objs[v['$class'].data]['$classname']
            return out
        if isinstance(v, list): return [r(x, depth + 1) for x in v]
        return v
    return r(a['$top']['root'], 0)
a, b = tree(sys.argv[1]), tree(sys.argv[2])
print(a == b or (a, b))
)";

// The stored number together with its type code, or null when the key is absent or holds something
// else. Callers check for null before they use it.
std::shared_ptr<ArchiverStorageNumber> numberAt(const ArchiverStorageObject& o, const std::string& key) {
    return o.objectForKeyedSubscript(key).objectAs<ArchiverStorageNumber>();
}

TEST(ArchivedViews, NewViewsAndTheirDefaults) {
    auto view = IBUIView::viewWithClassName("IBUIView", {{0, 0}, {50, 50}}, "ios");
    ASSERT_TRUE(view);
    // The count fails the test when a default entry is added, which the checks by key below would
    // not notice.
    EXPECT_EQ(view->keys()->count(), 7u);
    EXPECT_EQ(view->objectForKeyedSubscript("NSFrame"), Value("{{0, 0}, {50, 50}}"));
    struct Code {
        const char* key;
        std::uint8_t code;
        double value;
    };
    // Values are compared as doubles, so the boolean of code 0x09 is expected as 1 and that of
    // 0x08 as 0. The code is checked on its own because the value alone does not show how the
    // number will be archived.
    for (auto [key, code, value] : {Code{"useAutomaticPreferredMaxLayoutWidth", 0x09, 1}, Code{"preferredMaxLayoutWidth", 0x20, 47},
                                    Code{"NSvFlags", 0x10, 256}, Code{"IBUIOpaque", 0x08, 0}, Code{"IBUIContentMode", 0x10, 4}}) {
        auto number = numberAt(*view, key);
        ASSERT_TRUE(number) << key;
        EXPECT_EQ(number->type(), code) << key;
        EXPECT_EQ(number->number().number(), value) << key;
    }
    EXPECT_EQ(view->alpha(), 1.0);
    // Moves the view and must leave its size alone: the frame goes from {0, 0} to {10, 20} and
    // stays 50 by 50.
    view->setFrameOrigin({10, 20});
    EXPECT_EQ(view->frame(), (plat::Rect{{10, 20}, {50, 50}}));
    // The frame is kept as text, so these values test its digits. With six fixed decimals 1e-7
    // would become 0 and a third would come back as 0.333333.
    view->setFrame({{0.1, 1e-7}, {1.0 / 3, 50}});
    EXPECT_EQ(view->frame(), (plat::Rect{{0.1, 1e-7}, {1.0 / 3, 50}}));  // exact digits

    // One C++ class stands for more than one archived name: a text field is made as an IBUILabel
    // but must keep "IBUITextField", or it would be archived as a label.
    auto label = std::dynamic_pointer_cast<IBUILabel>(IBUIView::viewWithClassName("IBUITextField", {{0, 0}, {50, 50}}, "ios"));
    ASSERT_TRUE(label);
    EXPECT_EQ(label->className(), "IBUITextField");
    EXPECT_EQ(label->lineBreakMode(), 4u);
    EXPECT_EQ(label->numberOfLines(), 1);
    EXPECT_TRUE(label->enabled() && label->usesAttributedText());
    auto button = std::dynamic_pointer_cast<IBUIButton>(IBUIView::viewWithClassName("IBUIButton", {}, "ios"));
    ASSERT_TRUE(button);
    EXPECT_EQ(button->lineBreakMode(), 0u);
    // A name that is not a known view gives null instead of some generic object, so callers must
    // test the result.
    EXPECT_FALSE(IBUIView::viewWithClassName("NSTask", {}, "ios"));

    auto font = IBUIFontDescription::fontDescriptionWithType(1, 12, 0);
    EXPECT_EQ(font->pointSize(), 12.0);
    // Written past the font's own methods. pointSize() has to read the entry anew and accept an
    // integer where it might expect a real, so 12 becomes 17.
    font->setNumber(Value(17), typecode::kInt8, "size");
    EXPECT_EQ(font->pointSize(), 17.0);
    // Two separate objects with the same name: resources are equal by content, which later tests
    // rely on when they compare decoded ones.
    EXPECT_EQ(Value(MyCustomResource::initWithName("a")), Value(MyCustomResource::initWithName("a")));
}

// Each pair made here refers to itself in a ring, a to b and b back to a, so comparing and hashing
// must both come to an end on a graph without one.
TEST(ArchiverStorage, EqualityHashAndCycles) {
    auto make = [](const char* value) {
        auto a = std::make_shared<ArchiverStorageObject>(), b = std::make_shared<ArchiverStorageObject>();
        // At this point b is still empty. The ring closes with the next line, so a comparison has
        // to follow the reference and not a snapshot of b.
        a->initWithClassName("IBUISwitch", {{"v", Value(value)}, {"other", Value(b)}});
        b->initWithClassName("IBUISwitch", {{"other", Value(a)}});
        return std::make_pair(a, b);
    };
    auto [a1, b1] = make("x");
    auto [a2, b2] = make("x");
    auto [a3, b3] = make("y");
    // The comparison goes from a1 and a2 to b1 and b2 through "other" and from there back to a1
    // and a2. It has to stop at a pair it is already comparing, or it would never return.
    EXPECT_TRUE(a1->isEqual(*a2));
    EXPECT_EQ(a1->hash(), a2->hash());
    // Differs from the first pair in "v" alone, so the ring must not lead to equality being
    // assumed before the other entries are compared.
    EXPECT_FALSE(a1->isEqual(*a3));
    // Compares pointers: copy() gives back the object itself, so a change made through the copy is
    // seen in the original.
    EXPECT_EQ(a1->copy(), a1);
    // Reference counts never free a ring of shared pointers, so the entries must be cleared by
    // hand. The second object of each pair may have been emptied through the first, which
    // deepClear() has to bear.
    for (auto& o : {a1, b1, a2, b2, a3, b3}) o->deepClear();
    EXPECT_EQ(a1->dict()->count(), 0u);
}

TEST(ObjectContainer, RecordsIdsAndMaxID) {
    auto container = IBObjectContainer::init();
    EXPECT_EQ(container->objectRecords()->count(), 1u);
    auto root = container->objectForObjectID("0").objectAs<rt::MutableArray>();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->count(), 0u);
    EXPECT_EQ(numberAt(*container, "maxID")->number(), Value(1));
    auto source = container->sourceID().stringValue();
    ASSERT_TRUE(source);
    // The form of a random UUID in capitals: the third group begins with the version, 4, and the
    // fourth with 8, 9, A or B. An identifier in small letters would not match.
    EXPECT_TRUE(std::regex_match(*source, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << *source;

    auto view = IBUIView::viewWithClassName("IBUIView", {{0, 0}, {50, 50}}, "ios");
    container->addObject(Value(view), "1", container->rootObject());
    // The same object, id and parent again. The checks below expect no trace of it: two records
    // with the root's, one child, and "maxID" at 2 and not 3.
    container->addObject(Value(view), "1", container->rootObject());
    EXPECT_EQ(container->objectRecords()->count(), 2u);
    auto rootRecord = container->objectRecordForObject(container->rootObject());
    ASSERT_TRUE(rootRecord);
    EXPECT_EQ(rootRecord->children()->array(), plat::Array{Value(view)});
    EXPECT_EQ(numberAt(*container, "maxID")->number(), Value(2));
    // Compares pointers, so the container must hold the view it was given and not a copy.
    EXPECT_EQ(container->objectForObjectID("1").object(), view);
    // A fraction and a negative number, so a position cut down to whole or unsigned numbers on its
    // way through storage would fail.
    container->setPersistedLastKnownCanvasPosition({12.5, -3}, Value(view));
    EXPECT_EQ(container->persistedLastKnownCanvasPositionForObject(Value(view)), (plat::Point{12.5, -3}));
}

TEST(ObjectContainer, RuntimeAttributes) {
    auto container = IBObjectContainer::init();
    auto view = IBUIView::viewWithClassName("IBUIView", {}, "ios");
    container->addObject(Value(view), "1", container->rootObject());
    // Without a placeholder the answer is an empty optional, which differs from a list of null
    // objects for key paths that have no value.
    EXPECT_FALSE(container->getAttributes({"a"}, Value(view)));
    EXPECT_TRUE(container->applyAttributes({}, Value(view)));  // a placeholder even for nothing
    EXPECT_TRUE(container->applyAttributes({{"layer.borderWidth", Value(2)}, {"layer.cornerRadius", Value(4)}}, Value(view)));
    // The value is already 2, so nothing changes and the call must say so. The next call, with 3,
    // differs and returns true again.
    EXPECT_FALSE(container->applyAttributes({{"layer.borderWidth", Value(2)}}, Value(view)));
    EXPECT_TRUE(container->applyAttributes({{"layer.borderWidth", Value(3)}}, Value(view)));
    auto placeholder = container->attributePlaceholderForObject(Value(view), "IBUserDefinedRuntimeAttributesPlaceholderName");
    ASSERT_TRUE(placeholder);
    auto list = placeholder->userDefinedRuntimeAttributes().objectAs<rt::MutableArray>();
    // Three calls have set layer.borderWidth and one layer.cornerRadius, yet the list holds two
    // entries: a key path that is there already is replaced, not added again.
    ASSERT_TRUE(list && list->count() == 2);
    // The key path given first and changed last is expected behind layer.cornerRadius, so a place
    // in this list must not be taken for the order of the first call.
    EXPECT_EQ(list->objectAtIndex(1).objectAs<IBUserDefinedRuntimeAttribute>()->keyPath(), Value("layer.borderWidth"));
    auto values = container->getAttributes({"a", "layer.borderWidth", "b"}, Value(view));
    ASSERT_TRUE(values);
    // Neither "a" nor "b" was set, so null objects hold their places and 3 stays at the index of
    // the key path that asked for it.
    EXPECT_EQ(*values, (plat::Array{Value::null(), Value(3), Value::null()}));
    const std::string prefix = "com.apple.InterfaceBuilder.userDefinedRuntimeAttributeType.";
    EXPECT_EQ(IBObjectContainer::ibTypeIdentifierForValue(Value(1.5)), prefix + "number");
    EXPECT_EQ(IBObjectContainer::ibTypeIdentifierForValue(Value(std::make_shared<ArchivedColor>(plat::Color::red()))), prefix + "color");
    EXPECT_EQ(IBObjectContainer::ibTypeIdentifierForValue(Value(std::make_shared<ArchivedValue>(plat::Size{1, 2}))), prefix + "size");
    EXPECT_EQ(IBObjectContainer::ibTypeIdentifierForValue(Value("x")), prefix + "string");
}

// Registers one constraint under each of two views, clears the first view's, and checks that both
// the record set and the children of the second are untouched.
TEST(ObjectContainer, ClearingConstraintsSparesOtherViews) {
    auto container = IBObjectContainer::init();
    auto first = IBUIView::viewWithClassName("IBUIView", {}, "ios");
    auto second = IBUIView::viewWithClassName("IBUIView", {}, "ios");
    for (auto& [view, id] : {std::pair{first, "1"}, std::pair{second, "2"}}) {
        container->addObject(Value(view), id, container->rootObject());
        // Has to come before setContainingView() below, which registers the constraint through the
        // view's container.
        view->setContainer(container);
    }
    auto width = IBLayoutConstraint::initWithItem(Value(first), 7, IBLayoutConstant::initWithValue(10));
    auto height = IBLayoutConstraint::initWithItem(Value(second), 8, IBLayoutConstant::initWithValue(20));
    width->setContainingView(first);
    height->setContainingView(second);
    // The second call with the same view must not register the constraint again.
    height->setContainingView(second);
    // The root, two views and two constraints make five; a repeated registration of the height
    // would make six.
    EXPECT_EQ(container->objectRecords()->count(), 5u);
    container->clearConstraintsForObject(Value(first));
    // Clearing must take the constraint out of the record set as well as out of the view's
    // children. A record left behind would still be archived.
    EXPECT_FALSE(container->objectRecordForObject(Value(width)));
    EXPECT_TRUE(container->objectRecordForObject(Value(height)));
    EXPECT_EQ(container->objectRecordForObject(Value(first))->children()->count(), 0u);
    EXPECT_EQ(container->objectRecordForObject(Value(second))->children()->array(), plat::Array{Value(height)});
}

// A container with a root view, a label with a few numbers of every kind, a resource and an
// unmodelled object.
std::shared_ptr<IBObjectContainer> sample() {
    auto container = IBObjectContainer::init();
    auto label = std::dynamic_pointer_cast<IBUILabel>(IBUIView::viewWithClassName("IBUILabel", {{1, 2}, {3, 4}}, "ios"));
    label->setText(Value("Title"));
    // 300 does not fit in one byte, so a writer that ignored the width would lose its upper part:
    // 300 would become 44.
    label->setNumber(Value(300), typecode::kInt16, "short");
    label->setNumber(Value(2.5), typecode::kDouble, "double");
    // Here and in the next line the value and the code disagree. The code decides: true under
    // kFalse is archived as false, and 0 under kTrue as true.
    label->setNumber(Value(true), typecode::kFalse, "no");
    label->setNumber(Value(0), typecode::kTrue, "yes");
    // A code the writer does not know. The entry is written as a reference to "$null", so the key
    // survives and the value does not.
    label->setNumber(Value(5), 0x21, "unknown");
    label->setObjectForKeyedSubscript(Value(rt::MutableDictionary::make()), "emptyDictionary");
    label->setBackgroundColor(Value(std::make_shared<ArchivedColor>(plat::Color::rgb(1, 0.5, 0))));
    auto image = std::dynamic_pointer_cast<IBUIImageView>(IBUIView::viewWithClassName("IBUIImageView", {}, "ios"));
    image->setImage(MyCustomResource::initWithName("logo"));
    auto unknown = std::make_shared<ArchiverStorageObject>();
    // No modelled class has this name, so the generic storage object must carry both the name and
    // the entries through.
    unknown->initWithClassName("IBUISwitch", {{"IBUIOn", Value("yes")}});
    // A key that holds nothing. It has to stay among the keys after a round trip and not be
    // dropped as if it had never been set.
    unknown->setObjectForKeyedSubscript(Value(), "IBUIEmpty");
    container->addObject(Value(label), "1", container->rootObject());
    container->addObject(Value(image), "2", container->rootObject());
    container->addObject(Value(unknown), "3", container->rootObject());
    container->setExplicitLabel(Value("Heading"), Value(label));
    return container;
}

// Checks the raw archive without the unarchiver, so that a mistake shared by writer and reader
// cannot hide. It asserts that each reference points inside "$objects" and then prints three
// lines, which the test compares word for word.
const char* kCheckArchive = R"(
import plistlib, sys
a = plistlib.loads(open(sys.argv[1], 'rb').read())
objs = a['$objects']
def check(v):
    if isinstance(v, plistlib.UID): assert v.data < len(objs), v
    elif isinstance(v, dict): [check(x) for x in v.values()]
    elif isinstance(v, list): [check(x) for x in v]
check(a)
assert a['$version'] == 100000 and objs[0] == '$null' and isinstance(a['$top']['root'], plistlib.UID)
def cls(o): return objs[o['$class'].data]
root = objs[a['$top']['root'].data]
records = objs[root['objectRecords'].data]
ordered = objs[records['orderedObjects'].data]
label = [o for o in objs if isinstance(o, dict) and '$class' in o and cls(o)['$classname'] == 'IBUILabel'][0]
empty = objs[label['emptyDictionary'].data]
print(cls(root)['$classname'], cls(records)['$classname'], len(ordered['NS.objects']))
print(cls(label)['$classes'])
print(len(empty['NS.keys']), len(empty['NS.objects']), label['unknown'], label['short'], label['double'], label['no'], label['yes'])
)";

// Takes the sample through three stages: python reads the written archive, the unarchiver reads
// the same bytes, and the decoded container is written and read once more.
TEST(KeyedArchivers, PlistlibReadsTheArchiveAndItReadsBack) {
    auto container = sample();
    auto data = MyKeyedArchiver::archivedDataWithRootObject(Value(container));
    ASSERT_TRUE(data);
    EXPECT_EQ(container->objectRecords()->count(), 4u);  // unchanged by encoding
    std::string path = writeTemp(*data);
    // The 4 is the root's record and three added ones. The class list runs from the label up to
    // NSObject, and UID(0) is the reference to "$null" that the unknown code leaves behind.
    EXPECT_EQ(python(kCheckArchive, {path}),
              "IBObjectContainer IBMutableOrderedSet 4\n['IBUILabel', 'IBUIView', 'ArchiverStorageObject', 'NSObject']\n"
              "0 0 UID(0) 300 2.5 False True\n");
    std::remove(path.c_str());

    auto back = MyKeyedUnarchiver::unarchiveObjectWithData(*data).objectAs<IBObjectContainer>();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->sourceID(), container->sourceID());
    // Starts at 1 in a new container and rises by one for each of the three objects added.
    EXPECT_EQ(numberAt(*back, "maxID")->number(), Value(4));
    ASSERT_EQ(back->objectRecords()->count(), 4u);
    auto label = back->objectForObjectID("1").objectAs<IBUILabel>();
    ASSERT_TRUE(label);
    EXPECT_EQ(label->text(), Value("Title"));
    EXPECT_EQ(back->explicitLabelForObject(Value(label)), Value("Heading"));
    struct Kept {
        const char* key;
        std::uint8_t code;
        Value value;
    };
    // The codes give the expected kind, not the exact code. False and true share kind 0, so for
    // them it is the value check that tells them apart.
    for (const auto& [key, code, value] : {Kept{"short", 0x10, Value(300)}, Kept{"double", 0x23, Value(2.5)},
                                           Kept{"no", 0x08, Value(false)}, Kept{"yes", 0x09, Value(true)}}) {
        auto number = numberAt(*label, key);
        ASSERT_TRUE(number) << key;
        // The upper half of the code is the kind and the lower half the width: 300 needs two bytes
        // and may come back as 0x11, which still matches 0x10 because both shift to 1.
        EXPECT_EQ(number->type() >> 4, code >> 4) << key;  // the kind; integers come back at their width
        EXPECT_EQ(number->number(), value) << key;
    }
    EXPECT_TRUE(label->keys()->containsObject(Value("unknown")));
    // Together with the line before, this tells a key that holds nothing from a key that is
    // absent; reading the value alone gives the same answer for both.
    EXPECT_TRUE(label->objectForKeyedSubscript("unknown").isNothing());
    EXPECT_EQ(label->backgroundColor(), Value(std::make_shared<ArchivedColor>(plat::Color::rgb(1, 0.5, 0))));
    EXPECT_FALSE(label->container());  // decoded inside the container, before it was known
    auto image = back->objectForObjectID("2").objectAs<IBUIImageView>();
    ASSERT_TRUE(image && image->image());
    // Wrapped in Value so that the contents are compared. The two pointers differ, as the decoded
    // resource is a new object.
    EXPECT_EQ(Value(image->image()), Value(MyCustomResource::initWithName("logo")));
    auto unknown = back->objectForObjectID("3").objectAs<ArchiverStorageObject>();
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->className(), "IBUISwitch");
    EXPECT_EQ(unknown->objectForKeyedSubscript("IBUIOn"), Value("yes"));
    EXPECT_TRUE(unknown->keys()->containsObject(Value("IBUIEmpty")));
    EXPECT_EQ(back->objectRecordForObject(back->rootObject())->children()->count(), 3u);

    // Written again, the decoded container keeps unknown classes as they came.
    auto again = MyKeyedArchiver::archivedDataWithRootObject(Value(back));
    ASSERT_TRUE(again);
    auto third = MyKeyedUnarchiver::unarchiveObjectWithData(*again).objectAs<IBObjectContainer>();
    ASSERT_TRUE(third);
    EXPECT_EQ(third->objectForObjectID("3").object()->className(), "IBUISwitch");
}

// A label's text of 20,000 runs in 5,000 colours: runs of one colour share their dictionary, and
// finding it took a comparison with every dictionary before it (quadratic in the runs).
TEST(KeyedArchivers, AnAttributedTextOfManyColoursArchivesInTimeOfItsRuns) {
    // Gives each colour four runs, so a writer that shares dictionaries makes 5,000 of them and
    // not 20,000.
    constexpr int kRuns = 20'000, kColours = 5'000;
    plat::AttributedString text(std::string(kRuns, 'a'));
    for (int i = 0; i < kRuns; ++i) {
        plat::TextAttributes attributes;
        const int c = i % kColours;
        // The remainder and the quotient by 100 name each colour once: c = 1234 gives 0.34 and
        // 0.12. Neighbouring characters get different colours, so no two runs can merge and the
        // count stays at 20,000.
        attributes.foregroundColor = plat::Color::rgb((c % 100) / 100.0, (c / 100) / 100.0, 0.5);
        text.setAttributes(attributes, {std::size_t(i), 1});
    }
    // Runs in a child process under a limit on its time, so a slow archiver ends the child and not
    // the whole test program. The lambda's results 3, 4 and 5 become exit codes that tell which
    // step failed.
    const auto run = orvtest::runLimitedChild(
        [&] {
            const auto data =
                MyKeyedArchiver::archivedDataWithRootObject(Value(std::make_shared<ArchivedAttributedString>(text)));
            if (!data) return 3;
            const auto back = MyKeyedUnarchiver::unarchiveObjectWithData(*data).objectAs<ArchivedAttributedString>();
            if (!back || back->text.runs().size() != std::size_t(kRuns)) return 4;
            const auto colour = [](const plat::AttributedString& t, std::size_t at) {
                return ArchivedColor(*t.attributesAt(at).foregroundColor).description();
            };
            // Picks the first two runs, the second use of a shared colour (5,001 has the remainder
            // 1, like run 1) and the last run, so a dictionary shared by the wrong runs shows.
            for (std::size_t at : {0, 1, kColours + 1, kRuns - 1}) {
                if (colour(back->text, at) != colour(text, at)) return 5;
            }
            return 0;
        },
        6 * orvtest::kCpuScale);
    // Checked before the exit code because status holds a signal number when the child was ended
    // and an exit code when it finished by itself.
    EXPECT_TRUE(run.exited) << "ended by signal " << run.status << " after " << run.cpuSeconds << " s";
    EXPECT_EQ(run.status, 0);
}

TEST(KeyedArchivers, ArchivesOfPlistlibInBinaryAndTextDecodeAlike) {
    std::string path = writeTemp({});
    // Written by hand so that the reader is not tested against its own writer alone. The record
    // set is a "DVTMutableOrderedSet" here, whereas the writer in this project names it
    // "IBMutableOrderedSet", and both must be read. There is no root record "0" either.
    python(R"(
import plistlib, sys
from plistlib import UID
c = lambda name, *chain: {'$classname': name, '$classes': [name, *chain, 'NSObject']}
objs = ['$null',
  {'$class': UID(2), 'objectRecords': UID(3), 'sourceID': UID(8), 'maxID': 2},
  c('IBObjectContainer', 'ArchiverStorageObject'),
  {'$class': UID(4), 'orderedObjects': UID(5)},
  c('DVTMutableOrderedSet'),
  {'$class': UID(6), 'NS.objects': [UID(7)]},
  c('NSArray'),
  {'$class': UID(9), 'id': UID(10), 'object': UID(11)},
  'A-SOURCE',
  c('IBObjectRecord', 'ArchiverStorageObject'),
  '1',
  {'$class': UID(12), 'IBUIOn': True, 'IBUIValue': 0.25, 'IBUIImage': UID(13)},
  c('IBUISwitch'),
  {'$class': UID(14), 'NSResourceName': UID(15), 'NSClassName': UID(16)},
  c('NSCustomResource'), 'knob', 'NSImage']
objs[1]['sourceID'] = UID(8)
objs[7] = {'$class': UID(9), 'id': UID(10), 'object': UID(11)}
a = {'$archiver': 'NSKeyedArchiver', '$version': 100000, '$top': {'root': UID(1)}, '$objects': objs}
open(sys.argv[1], 'wb').write(plistlib.dumps(a, fmt=plistlib.FMT_BINARY))
)",
           {path});
    auto binary = fileBytes(path);
    std::remove(path.c_str());
    auto parsed = plat::plist::parse(binary);
    ASSERT_TRUE(parsed);
    // Renders the parsed binary archive as text, so both inputs hold the same content and any
    // difference in the results comes from the reader.
    std::string xml = *plat::plist::xml(*parsed);
    for (const plat::Data& bytes : {binary, plat::Data(xml.begin(), xml.end())}) {
        auto container = MyKeyedUnarchiver::unarchiveObjectWithData(bytes).objectAs<IBObjectContainer>();
        ASSERT_TRUE(container);
        EXPECT_EQ(container->sourceID(), Value("A-SOURCE"));
        auto toggle = container->objectForObjectID("1").objectAs<ArchiverStorageObject>();
        ASSERT_TRUE(toggle);
        EXPECT_EQ(toggle->className(), "IBUISwitch");
        // The archive holds a bare true, not a number object. It must come back as a boolean with
        // code 0x09, or it would be written again as the integer 1.
        EXPECT_EQ(numberAt(*toggle, "IBUIOn")->type(), 0x09);
        EXPECT_EQ(numberAt(*toggle, "IBUIValue")->number(), Value(0.25));
        // The archive names the class "NSCustomResource" and the decoded object compares equal to
        // a MyCustomResource, so the class name has to be mapped on reading.
        EXPECT_EQ(Value(toggle->objectForKeyedSubscript("IBUIImage")), Value(MyCustomResource::initWithName("knob")));
    }
}

// Fault: bytes stored in an object itself (an IBUISwitch's state, a CMYK colour's "NSCMYK") were
// logged "Unknown type" and written back as nothing, and an RGB colour lost "NSComponents",
// "NSCustomColorSpace" and "NSLinearExposure". Read and written back, the archive holds every key
// and value it held, as python3 plistlib reads both (binary and text input alike).
TEST(KeyedArchivers, InlineBytesAndEveryColourKeyRoundTrip) {
    // Both paths are reserved empty: the script fills the first, and each round of the loop
    // overwrites the second.
    const std::string in = writeTemp({}), out = writeTemp({});
    python(R"(
import plistlib, sys
from plistlib import UID
c = lambda name: {'$classname': name, '$classes': [name, 'NSObject']}
objs = ['$null',
  {'$class': UID(2), 'IBUISwitchState': b'\x00\x01\xff', 'IBUIOnTintColor': UID(3), 'IBUIThumbTintColor': UID(7),
   'IBUIName': 'knob', 'IBUIText': 'caf\u00e9'},
  c('IBUISwitch'),
  {'$class': UID(4), 'NSColorSpace': 2, 'NSRGB': b'0.1 0.2 0.3\x00', 'NSComponents': b'0.1 0.2 0.3 1',
   'NSCustomColorSpace': UID(5), 'NSLinearExposure': b'1'},
  c('NSColor'),
  {'$class': UID(6), 'NSID': 7, 'NSICC': b'icc\x00bytes'},
  c('NSColorSpace'),
  {'$class': UID(4), 'NSColorSpace': 5, 'NSCMYK': b'0 0.5 1 0 1'}]
a = {'$archiver': 'NSKeyedArchiver', '$version': 100000, '$top': {'root': UID(1)}, '$objects': objs}
open(sys.argv[1], 'wb').write(plistlib.dumps(a, fmt=plistlib.FMT_BINARY))
)",
           {in});
    const auto binary = fileBytes(in);
    const auto parsed = plat::plist::parse(binary);
    ASSERT_TRUE(parsed);
    const std::string xml = *plat::plist::xml(*parsed);
    for (const plat::Data& bytes : {binary, plat::Data(xml.begin(), xml.end())}) {
        // Made inside the loop, so the check at its end sees the messages of this round alone.
        plat::LogCapture log;
        const auto again = MyKeyedArchiver::archivedDataWithRootObject(MyKeyedUnarchiver::unarchiveObjectWithData(bytes));
        ASSERT_TRUE(again);
        std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(again->data()), std::streamsize(again->size()));
        // Compares with the binary input in both rounds; the script follows references to their
        // objects, so a different numbering of objects does not count as a difference.
        EXPECT_EQ(python(kTree, {in, out}), "True\n");
        EXPECT_FALSE(log.contains("Unknown type"));
    }
    std::remove(in.c_str());
    std::remove(out.c_str());
}

// Keeps a weak reference to every object decoding makes, so that a test sees which outlive it.
class CountingUnarchiver : public MyKeyedUnarchiver {
public:
    // Names this class as the template argument, so that decoding runs with the override below;
    // the inherited static function would use the plain unarchiver.
    static Value read(const plat::Data& data) { return unarchive<CountingUnarchiver>(data); }
    static std::size_t alive() {
        return std::size_t(std::count_if(made().begin(), made().end(), [](const auto& o) { return !o.expired(); }));
    }
    // One list for the whole program, since the static read() leaves no unarchiver to ask
    // afterwards. A test must clear it before reading, or it counts the objects of earlier ones.
    static std::vector<std::weak_ptr<plat::Object>>& made() {
        static std::vector<std::weak_ptr<plat::Object>> objects;
        return objects;
    }
    // Hands out a copy of the class whose allocator also notes each new object. Weak references
    // are used because a strong one would keep alive the very objects the tests expect to be gone.
    const rt::ArchivableClass* classForClassName(const std::string& name) override {
        const rt::ArchivableClass* cls = MyKeyedUnarchiver::classForClassName(name);
        // An unknown class, or one without an allocator, has nothing to wrap and goes back as it
        // came.
        if (!cls || !cls->allocate) return cls;
        rt::ArchivableClass& counted = counted_[name];
        counted = *cls;
        counted.allocate = [make = cls->allocate] {
            plat::ObjectPtr object = make();
            made().push_back(object);
            return object;
        };
        // The pointer stays good while further names are added: an unordered_map does not move its
        // elements when it grows. It ends with the unarchiver, which owns the map.
        return &counted;
    }

private:
    std::unordered_map<std::string, rt::ArchivableClass> counted_;
};

TEST(KeyedArchivers, CyclesOfUnknownObjectsLeftOutOfTheResultDoNotOutliveIt) {
    auto uid = [](long long n) { return Value(plat::Dictionary{{"CF$UID", Value(n)}}); };
    auto cls = [](const char* name) {
        return Value(plat::Dictionary{{"$classname", Value(name)}, {"$classes", Value(plat::Array{name, "NSObject"})}});
    };
    auto archive = [&](const plat::Array& objects, bool text) {
        Value list(plat::Dictionary{{"$archiver", Value("NSKeyedArchiver")}, {"$version", Value(100000)},
                                    {"$top", Value(plat::Dictionary{{"root", uid(1)}})}, {"$objects", Value(objects)}});
        if (!text) return *plat::plist::binary(list);
        std::string xml = *plat::plist::xml(list);
        return plat::Data(xml.begin(), xml.end());
    };
    // Objects 3 and 4, of a class nobody models, hold each other, in an array that fails (its
    // second element is nothing) below the root; in text, the root's later value (a reference to
    // an entry without a class) raises instead.
    plat::Array dropped{"$null", Value(plat::Dictionary{{"$class", uid(2)}, {"list", uid(5)}}), cls("IBUISwitch"),
                        Value(plat::Dictionary{{"$class", uid(2)}, {"other", uid(4)}}),
                        Value(plat::Dictionary{{"$class", uid(2)}, {"other", uid(3)}}),
                        Value(plat::Dictionary{{"$class", uid(6)}, {"NS.objects", Value(plat::Array{uid(3), uid(0)})}}),
                        cls("NSArray")};
    // Here "a" leads to the ring of objects 3 and 4, and "z" to entry 5, which has no "$class".
    // The ring already exists when the exception is raised, so no caller ever gets a root from
    // which to take it apart.
    plat::Array raising{"$null", Value(plat::Dictionary{{"$class", uid(2)}, {"a", uid(3)}, {"z", uid(5)}}),
                        cls("IBUISwitch"), Value(plat::Dictionary{{"$class", uid(2)}, {"other", uid(4)}}),
                        Value(plat::Dictionary{{"$class", uid(2)}, {"other", uid(3)}}),
                        Value(plat::Dictionary{{"no", Value("class")}})};
    struct Case {
        plat::Array objects;
        bool text;
        bool raises;
    };
    // The raising archive is read as text only; the dropped one is read in both forms.
    for (const auto& [objects, text, raises] : {Case{dropped, false, false}, Case{dropped, true, false}, Case{raising, true, true}}) {
        CountingUnarchiver::made().clear();
        Value root;
        try {
            root = CountingUnarchiver::read(archive(objects, text));
            EXPECT_FALSE(raises);
        } catch (const rt::RuntimeException& e) {
            EXPECT_TRUE(raises) << e.what();
        }
        if (auto storage = root.objectAs<ArchiverStorageObject>()) {
            // One bad element makes the whole array nothing, so the ring is out of reach from the
            // root and deepClear() below cannot get to it. Decoding itself has to free it.
            EXPECT_TRUE(storage->objectForKeyedSubscript("list").isNothing());
            storage->deepClear();
        }
        // Lets go of the last reference to the root, which would otherwise be counted as alive.
        root = Value();
        // The root and the two objects of the ring make three. Without this check, a reader that
        // made no objects at all would pass the next one.
        EXPECT_GE(CountingUnarchiver::made().size(), 3u);
        EXPECT_EQ(CountingUnarchiver::alive(), 0u);
    }
}

TEST(KeyedArchivers, AChainOf100000ObjectsStopsAt512) {
    // Index 0 is "$null", so the chain starts at 1, and the shared class entry follows it at count
    // + 1.
    plat::Array objects{"$null"};
    const long long count = 100000;
    Value cls(plat::Dictionary{{"$classname", Value("IBUISwitch")}, {"$classes", Value(plat::Array{"IBUISwitch", "NSObject"})}});
    auto uid = [](long long n) { return Value(plat::Dictionary{{"CF$UID", Value(n)}}); };
    for (long long i = 1; i <= count; ++i) {
        plat::Dictionary object{{"$class", uid(count + 1)}};
        // The last object gets no "next", so the chain ends there and is not a ring; it is the
        // depth alone that is tested.
        if (i < count) object["next"] = uid(i + 1);
        objects.push_back(Value(object));
    }
    objects.push_back(cls);
    // The archive has no "$archiver" entry, and reading it is expected to work without one.
    auto bytes = plat::plist::binary(Value(plat::Dictionary{{"$version", Value(100000)},
                                                            {"$top", Value(plat::Dictionary{{"root", uid(1)}})},
                                                            {"$objects", Value(objects)}}));
    ASSERT_TRUE(bytes);
    auto root = MyKeyedUnarchiver::unarchiveObjectWithData(*bytes).objectAs<ArchiverStorageObject>();
    ASSERT_TRUE(root);
    int depth = 1;
    for (auto o = root; (o = o->objectForKeyedSubscript("next").objectAs<ArchiverStorageObject>());) ++depth;
    // The root counts as 1, so the 512th object is the last one decoded and its "next" is nothing.
    // The archive is cut short, not refused, which keeps decoding from nesting 100,000 deep.
    EXPECT_EQ(depth, 512);
}

// Fault: dates, 16-byte integers and arrays and dictionaries stored in an object itself were
// logged "Unknown type" and written back as nothing. Read and written back, the archive holds
// every key and value it held, as python3 plistlib reads both, from binary and from text.
TEST(KeyedArchivers, DatesWideIntegersArraysAndDictionariesRoundTrip) {
    const std::string in = writeTemp({}), text = writeTemp({}), out = writeTemp({});
    // 2**63 and 2**64 - 1 are past the largest signed 64-bit integer, so the binary form stores
    // them in 16 bytes. The second file leaves these two keys out, which is why each round is
    // compared with its own input.
    python(R"(
import datetime, plistlib, sys
from plistlib import UID
c = lambda name: {'$classname': name, '$classes': [name, 'NSObject']}
objs = ['$null',
  {'$class': UID(2), 'IBWhen': datetime.datetime(2021, 3, 4, 5, 6, 7, 891011), 'IBBig': 2**63, 'IBWidest': 2**64 - 1,
   'IBSmall': 7, 'NS.objects': [UID(3), UID(4), UID(3)], 'IBPlain': [1, 'two', 3.5, [False]],
   'IBSettings': {'a': 1, 'b': [True, b'x'], 'c': {'d': 'e'}}, 'IBNone': [], 'IBEmpty': {}},
  c('IBUnmodelledList'),
  'an element',
  {'$class': UID(5), 'IBSince': datetime.datetime(1999, 12, 31, 23, 59, 59)},
  c('IBOther')]
a = {'$archiver': 'NSKeyedArchiver', '$version': 100000, '$top': {'root': UID(1)}, '$objects': objs}
open(sys.argv[1], 'wb').write(plistlib.dumps(a, fmt=plistlib.FMT_BINARY))
# The same in text, as text holds references, without the integers text cannot hold.
def cf(v):
    if isinstance(v, UID): return {'CF$UID': v.data}
    if isinstance(v, list): return [cf(x) for x in v]
    if isinstance(v, dict): return {k: cf(x) for k, x in v.items() if k not in ('IBBig', 'IBWidest')}
    return v
open(sys.argv[2], 'wb').write(plistlib.dumps(cf(a), fmt=plistlib.FMT_XML))
)",
           {in, text});
    // The order matters: binary comes last, so the file left in out is the one whose bytes are
    // counted after the loop.
    for (const auto& [bytes, reference] : {std::pair{fileBytes(text), text}, std::pair{fileBytes(in), in}}) {
        SCOPED_TRACE(reference == in ? "binary" : "text");
        plat::LogCapture log;
        const Value root = MyKeyedUnarchiver::unarchiveObjectWithData(bytes);
        auto storage = root.objectAs<ArchiverStorageObject>();
        ASSERT_TRUE(storage);
        EXPECT_EQ(numberAt(*storage, "IBWhen")->type(), 0x33);
        // The lower half of a dictionary's code in a binary property list is its count, so only
        // the upper half, 0xD, is checked.
        EXPECT_EQ(numberAt(*storage, "IBSettings")->type() >> 4, 0xD);
        const auto again = MyKeyedArchiver::archivedDataWithRootObject(root);
        // Stands before the assertion because a failing ASSERT leaves the test at once, and the
        // graph would then not be taken apart. The bytes in again no longer need it.
        storage->deepClear();
        ASSERT_TRUE(again);
        std::ofstream(out, std::ios::binary).write(reinterpret_cast<const char*>(again->data()), std::streamsize(again->size()));
        EXPECT_EQ(python(kTree, {reference, out}), "True\n");
        EXPECT_FALSE(log.contains("Unknown type"));
    }
    // Read from binary (the last round), the wide integers keep their 16 bytes.
    EXPECT_EQ(python(R"(
import sys
a, b = open(sys.argv[1], 'rb').read(), open(sys.argv[2], 'rb').read()
print([a.count(m) == b.count(m) > 0 for m in (bytes([0x14]) + bytes(8) + bytes([0x80]) + bytes(7), bytes([0x14]) + bytes(8) + bytes([0xff]) * 8)])
)",
                     {in, out}),
              "[True, True]\n");
    std::remove(in.c_str());
    std::remove(text.c_str());
    std::remove(out.c_str());
}

// Objects that hold each other through arrays stored in themselves are freed with the graph.
TEST(KeyedArchivers, InlineArraysOfReferencesAreTakenApartWithTheGraph) {
    auto uid = [](long long n) { return Value(plat::Dictionary{{"CF$UID", Value(n)}}); };
    Value cls(plat::Dictionary{{"$classname", Value("IBUnmodelled")}, {"$classes", Value(plat::Array{"IBUnmodelled", "NSObject"})}});
    // Object 1 lists object 3, and object 3 lists both object 1 and itself, so there is a ring of
    // two and a ring of one, each passing through an array.
    plat::Array objects{"$null", Value(plat::Dictionary{{"$class", uid(2)}, {"list", Value(plat::Array{uid(3)})}}), cls,
                        Value(plat::Dictionary{{"$class", uid(2)}, {"list", Value(plat::Array{uid(1), uid(3)})}})};
    auto bytes = plat::plist::binary(Value(plat::Dictionary{{"$archiver", Value("NSKeyedArchiver")}, {"$version", Value(100000)},
                                                            {"$top", Value(plat::Dictionary{{"root", uid(1)}})},
                                                            {"$objects", Value(objects)}}));
    ASSERT_TRUE(bytes);
    CountingUnarchiver::made().clear();
    Value root = CountingUnarchiver::read(*bytes);
    auto storage = root.objectAs<ArchiverStorageObject>();
    ASSERT_TRUE(storage);
    // An array stored in the object itself is kept as a number entry whose value is a
    // MutableArray, so taking the graph apart has to look inside such entries too.
    auto list = numberAt(*storage, "list");
    ASSERT_TRUE(list && list->number().objectAs<rt::MutableArray>());
    EXPECT_EQ(list->number().objectAs<rt::MutableArray>()->array().size(), 1u);
    storage->deepClear();
    // The local handles must go before the count: storage and root both hold the first object, and
    // list holds the array with its reference to the second.
    storage.reset();
    list.reset();
    root = Value();
    // Objects 1 and 3, and no more: an array stored in an object has no class entry of its own and
    // so is not made through an allocator.
    EXPECT_EQ(CountingUnarchiver::made().size(), 2u);
    EXPECT_EQ(CountingUnarchiver::alive(), 0u);
}

}  // namespace

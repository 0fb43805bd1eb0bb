// Keeps the installation's menu seed sound: the SM1 records the first start writes into SYSCONF, the
// dispatcher code list they are checked against, and the example language file.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Row = std::map<std::string, std::string>;

std::string seedPath(const std::string &name)
{
    // Without KM_SOURCE_DIR the path is relative to the working directory, so the tests must then
    // run from the directory that holds data/seed.
    const char *root = std::getenv("KM_SOURCE_DIR");
    return std::string(root ? root : ".") + "/data/seed/" + name;
}

// Keeps empty fields, which readTsv() needs for its column count: "a\t\tb" gives three fields, a
// trailing tab adds an empty last one, and an empty line gives one empty field.
std::vector<std::string> splitTabs(const std::string &line)
{
    std::vector<std::string> out;
    std::string::size_type start = 0;
    for (;;) {
        const auto tab = line.find('\t', start);
        out.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos)
            return out;
        start = tab + 1;
    }
}

// Reading faults are collected in problems instead of failing at once, so a caller has to check
// that list before relying on the rows.
struct Table
{
    std::vector<std::string> header;
    std::vector<Row> rows;
    std::vector<std::string> problems;
};

// The first line that is not blank becomes the header, and each later line becomes a map from
// column name to text. Blank lines are skipped but still counted, so the line numbers in problems
// match an editor's.
Table readTsv(const std::string &name)
{
    Table t;
    std::ifstream in(seedPath(name));
    if (!in) {
        t.problems.push_back("cannot open " + seedPath(name));
        return t;
    }
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
        ++lineNo;
        // Stripping the carriage return comes before the blank test; otherwise a blank CRLF line
        // would count as a one-field row, and the last column would carry the "\r".
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        auto fields = splitTabs(line);
        if (t.header.empty()) {
            t.header = fields;
            continue;
        }
        // A row of the wrong length is reported and left out, so each stored row has an entry for
        // every header column and at() on such a column can't throw.
        if (fields.size() != t.header.size()) {
            t.problems.push_back(name + " line " + std::to_string(lineNo) + ": " + std::to_string(fields.size())
                                 + " fields");
            continue;
        }
        Row r;
        for (size_t i = 0; i < fields.size(); ++i)
            r[t.header[i]] = fields[i];
        t.rows.push_back(std::move(r));
    }
    return t;
}

bool isNumber(const std::string &s)
{
    // The empty text is not a number, although all_of alone would accept it. The unsigned char
    // parameter matters because isdigit is undefined for negative values.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Returns -1 for text that is not purely digits, a value no digit string can produce, so a bad
// field can't pass for a real 0. An unknown column name throws from at().
long num(const Row &r, const char *field)
{
    const auto &s = r.at(field);
    return isNumber(s) ? std::stol(s) : -1;
}

// The access key: the character after the first single "&"; 0 when there is none.
char accessKey(const std::string &caption)
{
    // Writing the bound as i + 1 < size() avoids wrapping below zero on an empty caption and
    // leaves a trailing "&" without effect. A doubled "&&" is skipped as a pair: "A && &B" yields
    // 'b'.
    for (size_t i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != '&')
            continue;
        if (caption[i + 1] == '&') {
            ++i;
            continue;
        }
        // Folding to lower case makes "&F" and "&f" the same key in the uniqueness checks.
        return static_cast<char>(std::tolower(static_cast<unsigned char>(caption[i + 1])));
    }
    return 0;
}

// The id ranges of the top-menu slots, in the builder's order; the last one places nothing.
struct Range
{
    const char *low;
    const char *high;
};
constexpr Range kSlotRanges[] = {
    {"001000", "001499"}, {"002000", "002499"}, {"002500", "002999"}, {"003000", "003499"},
    {"004000", "004999"}, {"005000", "005499"}, {"020000", "020999"}, {"040000", "040999"},
    {"005500", "005999"},
};

// Compares texts, which agrees with numeric order only while ids have six digits like the bounds;
// RecordsAreWellFormed checks that length. Both bounds are inclusive, so "004999" gives index 4,
// and an id in a gap such as "001500" gives -1.
int slotOf(const std::string &id)
{
    for (size_t i = 0; i < std::size(kSlotRanges); ++i)
        if (id >= kSlotRanges[i].low && id <= kSlotRanges[i].high)
            return static_cast<int>(i);
    return -1;
}

const std::set<std::string> kRoutedLibraries = {"calculator", "kmpost", "kmrpta", "kmrptb", "kmsys",
                                                "kmcrm",      "kmtrade", "kmdesk", "kmrptc"};

const std::vector<std::string> kMenuColumns = {"CODESTR", "DESC1",   "DESC2",   "DESC3",   "DESC4",
                                               "STR1",    "STR2",    "SYSTEM1", "SYSTEM2", "SYSTEM3",
                                               "SYSTEM4", "SYSTEM5", "SYSTEM8", "SYSTEM9", "SYSTEM10"};

// Loads the menu table afresh for each test. byId holds pointers into menu.rows, so the rows must
// not be added to, removed or reordered after SetUp(); tests that need another order sort separate
// pointer lists.
class MenuSeed : public ::testing::Test
{
protected:
    void SetUp() override
    {
        menu = readTsv("menu_sm1.tsv");
        // A fatal failure in SetUp() makes GoogleTest skip the test body, so the tests can use the
        // columns and rows without checking them again.
        ASSERT_TRUE(menu.problems.empty()) << menu.problems.front();
        ASSERT_EQ(menu.header, kMenuColumns);
        ASSERT_FALSE(menu.rows.empty());
        // emplace keeps the first record when an id occurs twice; the duplicate itself is reported
        // by RecordsAreWellFormed.
        for (const auto &r : menu.rows)
            byId.emplace(r.at("CODESTR"), &r);
    }

    // Follows STR2 upwards until it reaches a record whose parent is "1", and returns that
    // record's id; a top menu returns its own. The result is empty when a parent is missing or the
    // chain never ends.
    std::string topMenuOf(const Row &r) const
    {
        const Row *at = &r;
        // A chain without a cycle can't visit more records than there are rows, so running out of
        // steps proves a cycle.
        for (size_t steps = 0; steps <= menu.rows.size(); ++steps) {
            if (at->at("STR2") == "1")
                return at->at("CODESTR");
            auto p = byId.find(at->at("STR2"));
            if (p == byId.end())
                return {};
            at = p->second;
        }
        return {}; // a cycle
    }

    Table menu;
    std::map<std::string, const Row *> byId;
};

TEST_F(MenuSeed, RecordsAreWellFormed)
{
    const std::set<long> kinds = {1, 2, 3, 20, 21, 22, 25, 26, 27};
    std::set<std::string> ids;
    for (const auto &r : menu.rows) {
        const auto &id = r.at("CODESTR");
        SCOPED_TRACE(id + " " + r.at("DESC2"));
        EXPECT_TRUE(id.size() == 6 && isNumber(id)) << "item ids are six digits";
        EXPECT_TRUE(ids.insert(id).second) << "duplicate id";
        for (const char *f : {"SYSTEM1", "SYSTEM2", "SYSTEM3", "SYSTEM4", "SYSTEM5", "SYSTEM8", "SYSTEM9", "SYSTEM10"})
            EXPECT_TRUE(isNumber(r.at(f))) << f;
        EXPECT_TRUE(kinds.count(num(r, "SYSTEM1"))) << "kind";
        EXPECT_EQ(num(r, "SYSTEM2"), 0) << "every record is shown";

        const auto &flags = r.at("DESC3");
        EXPECT_EQ(flags.size(), 40u);
        EXPECT_EQ(flags.find_first_not_of("01"), std::string::npos);
        // The only "1" stands in the seventh position: seven characters plus 33 zeros give the 40
        // checked above.
        EXPECT_EQ(flags, std::string("0000001") + std::string(33, '0')) << "the main program only";

        const long kind = num(r, "SYSTEM1");
        // Kind 2 is a command: it names its target by library and code. Other kinds must leave
        // both empty or zero.
        if (kind == 2) {
            EXPECT_TRUE(kRoutedLibraries.count(r.at("STR1"))) << "library " << r.at("STR1");
            EXPECT_GT(num(r, "SYSTEM5"), 0) << "command code";
        } else {
            EXPECT_EQ(r.at("STR1"), "") << "only commands route";
            EXPECT_EQ(num(r, "SYSTEM5"), 0);
        }
        // Kind 3 is the separator, which has no caption and so is exempt from the access key rule.
        if (kind == 3) {
            EXPECT_EQ(r.at("DESC2"), "");
        } else {
            EXPECT_NE(accessKey(r.at("DESC2")), 0) << "caption without an access key";
        }

        // The checks chain: SYSTEM10 set requires SYSTEM9, and SYSTEM9 in turn requires a command
        // with an icon name and a SYSTEM8 above zero. Without SYSTEM9 the icon column has to be
        // empty.
        if (num(r, "SYSTEM10") == 1) {
            EXPECT_EQ(num(r, "SYSTEM9"), 1) << "a default button must be a candidate";
        }
        if (num(r, "SYSTEM9") == 1) {
            EXPECT_EQ(kind, 2);
            EXPECT_FALSE(r.at("DESC4").empty()) << "a toolbar candidate needs an icon";
            EXPECT_GT(num(r, "SYSTEM8"), 0);
        } else {
            EXPECT_EQ(r.at("DESC4"), "");
        }
    }
}

TEST_F(MenuSeed, EveryRecordHangsUnderATopMenuWithoutCycles)
{
    for (const auto &r : menu.rows) {
        SCOPED_TRACE(r.at("CODESTR") + " " + r.at("DESC2"));
        const auto &parent = r.at("STR2");
        if (parent == "1") {
            EXPECT_EQ(num(r, "SYSTEM1"), 1) << "a top menu is a menu";
            continue;
        }
        auto p = byId.find(parent);
        // Has to be fatal, since the next line dereferences the iterator.
        ASSERT_NE(p, byId.end()) << "parent " << parent << " missing";
        EXPECT_EQ(num(*p->second, "SYSTEM1"), 1) << "parent is not a menu";
        EXPECT_FALSE(topMenuOf(r).empty()) << "not reachable from a top menu";
    }
}

TEST_F(MenuSeed, PositionsAndSortTextGiveTheMenuOrder)
{
    // Groups records by parent id. A list exists only once a record was pushed into it, so front()
    // and back() below are valid.
    std::map<std::string, std::vector<const Row *>> children;
    for (const auto &r : menu.rows)
        children[r.at("STR2")].push_back(&r);
    for (auto &[parent, list] : children) {
        std::sort(list.begin(), list.end(),
                  [](const Row *a, const Row *b) { return num(*a, "SYSTEM3") < num(*b, "SYSTEM3"); });
        // Sorted positions must run 1, 2, 3 without gap or repeat: 1, 2, 2 fails at the third
        // entry, which should be 3.
        for (size_t i = 0; i < list.size(); ++i)
            EXPECT_EQ(num(*list[i], "SYSTEM3"), static_cast<long>(i + 1)) << "positions under " << parent;
        // A menu neither starts nor ends with a separator, nor shows two in a row.
        if (parent != "1") {
            EXPECT_NE(num(*list.front(), "SYSTEM1"), 3) << parent;
            EXPECT_NE(num(*list.back(), "SYSTEM1"), 3) << parent;
            for (size_t i = 1; i < list.size(); ++i)
                EXPECT_FALSE(num(*list[i - 1], "SYSTEM1") == 3 && num(*list[i], "SYSTEM1") == 3) << parent;
        }
    }

    // Depth first, by position: the order the menus show.
    std::vector<std::string> walk;
    std::function<void(const std::string &)> visit = [&](const std::string &parent) {
        auto it = children.find(parent);
        if (it == children.end())
            return;
        for (const Row *r : it->second) {
            walk.push_back(r->at("CODESTR"));
            // Stops descending once more ids were collected than there are records, so a repeated
            // or self-referring id can't recurse forever. The count check after the walk then
            // fails; it also fails when records can't be reached from "1", because the walk comes
            // out short.
            if (walk.size() <= menu.rows.size())
                visit(r->at("CODESTR"));
        }
    };
    visit("1");
    ASSERT_EQ(walk.size(), menu.rows.size());

    // The builder reads the records by (TYPE1, DESC1), without regard to case.
    std::vector<const Row *> bySort;
    // Sort texts made of digits and dots compare alike with or without case, so the plain
    // comparison below gives the same order. A dot sorts before the digits, which puts "01.02"
    // ahead of "011".
    for (const auto &r : menu.rows) {
        EXPECT_EQ(r.at("DESC1").find_first_not_of("0123456789."), std::string::npos) << r.at("DESC1");
        bySort.push_back(&r);
    }
    std::stable_sort(bySort.begin(), bySort.end(),
                     [](const Row *a, const Row *b) { return a->at("DESC1") < b->at("DESC1"); });
    std::vector<std::string> sorted;
    for (const Row *r : bySort)
        sorted.push_back(r->at("CODESTR"));
    EXPECT_EQ(sorted, walk);

    // Equal sort texts would leave the order of two records undetermined, yet the stable sort
    // above could hide that by keeping file order.
    std::set<std::string> sortTexts;
    for (const auto &r : menu.rows)
        EXPECT_TRUE(sortTexts.insert(r.at("DESC1")).second) << "sort text " << r.at("DESC1") << " twice";

    std::vector<std::string> fileOrder;
    for (const auto &r : menu.rows)
        fileOrder.push_back(r.at("CODESTR"));
    EXPECT_EQ(fileOrder, walk) << "the file lists the records in menu order";
}

TEST_F(MenuSeed, AccessKeysAreUniqueWithinEachMenu)
{
    // Keyed by parent id first, so the same letter may be used again in different menus.
    std::map<std::string, std::map<char, std::string>> keys;
    for (const auto &r : menu.rows) {
        const char key = accessKey(r.at("DESC2"));
        if (key == 0)
            continue;
        // When the key is already present, emplace inserts nothing and returns the earlier entry,
        // which lets the message name the caption holding the key.
        auto [it, fresh] = keys[r.at("STR2")].emplace(key, r.at("DESC2"));
        EXPECT_TRUE(fresh) << "'" << key << "' of " << r.at("DESC2") << " is taken by " << it->second
                           << " under " << r.at("STR2");
    }
}

TEST_F(MenuSeed, IdsLieInTheRangeOfTheirTopMenu)
{
    // Every slot of the builder has its top menu, whose id opens the range, so the slots can be filled by id.
    std::set<std::string> tops;
    for (const auto &r : menu.rows)
        if (r.at("STR2") == "1")
            tops.insert(r.at("CODESTR"));
    for (const auto &range : kSlotRanges)
        EXPECT_TRUE(tops.count(range.low)) << "no top menu " << range.low;

    // Several top menus may share a slot's range; each owns the ids from its own up to the next one's.
    for (const auto &r : menu.rows) {
        const auto &id = r.at("CODESTR");
        const auto top = topMenuOf(r);
        SCOPED_TRACE(id + " " + r.at("DESC2") + " under " + top);
        ASSERT_FALSE(top.empty());
        // Must come before the comparison of slots, because two ids outside the ranges would both
        // give -1 and look equal.
        ASSERT_NE(slotOf(id), -1) << "outside every range";
        EXPECT_EQ(slotOf(id), slotOf(top));
        // The set iterates in ascending order, so the last match is the nearest top menu at or
        // below the id. With tops 004000 and 004500 in one slot, 004600 belongs to 004500 and
        // 004400 to 004000.
        std::string owner;
        for (const auto &t : tops)
            if (t <= id && slotOf(t) == slotOf(id))
                owner = t;
        EXPECT_EQ(owner, top);
    }
}

// Checks both directions: each routed command on the menu must exist in the code list with the
// same right and item id, and each code marked "menu" must occur on the menu exactly once.
TEST_F(MenuSeed, EveryMenuCommandOfTheDispatchersAppearsOnceWithItsRight)
{
    Table codes = readTsv("dispatch_codes.tsv");
    ASSERT_TRUE(codes.problems.empty()) << codes.problems.front();
    const std::vector<std::string> expected = {"library", "code",      "procedure", "right",    "description",
                                               "runs_on", "stack",     "arguments", "use",      "menu_item"};
    ASSERT_EQ(codes.header, expected);

    // The key pairs library and code, so two libraries may use the same code number. The pointers
    // refer to rows of codes, which stays unchanged while the table is in use.
    std::map<std::pair<std::string, long>, const Row *> table;
    for (const auto &c : codes.rows) {
        const auto key = std::make_pair(c.at("library"), num(c, "code"));
        EXPECT_TRUE(table.emplace(key, &c).second) << c.at("library") << " " << c.at("code") << " twice";
        EXPECT_TRUE(kRoutedLibraries.count(c.at("library")));
        EXPECT_TRUE(c.at("use") == "menu" || c.at("use") == "internal" || c.at("use") == "nothing") << c.at("use");
        EXPECT_TRUE(isNumber(c.at("right")));
    }

    std::map<std::pair<std::string, long>, int> seen;
    for (const auto &r : menu.rows) {
        // Calculator commands are left out of the comparison, so they need no entry in the code
        // list.
        if (num(r, "SYSTEM1") != 2 || r.at("STR1") == "calculator")
            continue;
        const auto key = std::make_pair(r.at("STR1"), num(r, "SYSTEM5"));
        SCOPED_TRACE(r.at("CODESTR") + " " + r.at("DESC2"));
        ++seen[key];
        auto c = table.find(key);
        ASSERT_NE(c, table.end()) << "no such command " << key.first << " " << key.second;
        EXPECT_EQ(c->second->at("use"), "menu") << "an internal command on the menu";
        EXPECT_EQ(num(r, "SYSTEM4"), num(*c->second, "right")) << "right";
        EXPECT_EQ(c->second->at("menu_item"), r.at("CODESTR"));
    }
    for (const auto &[key, row] : table) {
        // Codes the menu never mentions have no entry in seen and count as 0, which is how a
        // forgotten menu command is found.
        const int n = seen.count(key) ? seen.at(key) : 0;
        if (row->at("use") == "menu") {
            EXPECT_EQ(n, 1) << key.first << " " << key.second << " on the menu " << n << " times";
        } else {
            EXPECT_EQ(n, 0) << key.first << " " << key.second << " is not a menu command";
            EXPECT_EQ(row->at("menu_item"), "") << key.first << " " << key.second;
        }
    }
}

// Parses the example by hand: one leading comment line, then sections and entries of the form
// id=caption|translation. Each entry must repeat the current caption of its item, so changing
// DESC2 in the menu table means changing this file too.
TEST_F(MenuSeed, LanguageFileNamesExistingItems)
{
    std::ifstream in(seedPath("menu_lang.txt"));
    ASSERT_TRUE(in);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line.rfind(";", 0), 0u) << "the file opens with a comment";
    // Leaving out the first letter accepts both "Example" and "example".
    EXPECT_NE(line.find("xample"), std::string::npos) << "and says it is an example";

    std::string section;
    int entries = 0;
    std::set<std::string> keys;
    std::map<std::string, std::string> translated;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == ';')
            continue;
        if (line.front() == '[') {
            section = line;
            continue;
        }
        // An entry ahead of any section header fails here as well, since section is still empty
        // then.
        ASSERT_EQ(section, "[Menu]");
        const auto eq = line.find('=');
        ASSERT_NE(eq, std::string::npos) << line;
        const auto id = line.substr(0, eq);
        const auto value = line.substr(eq + 1);
        SCOPED_TRACE(line);
        EXPECT_TRUE(keys.insert(id).second) << "twice";
        auto r = byId.find(id);
        ASSERT_NE(r, byId.end()) << "no item " << id;
        // For "&File|&Datei" the part before the bar is compared with DESC2 and the part after it
        // is the translation. The assertion keeps npos out of the substr calls.
        const auto bar = value.find('|');
        ASSERT_NE(bar, std::string::npos);
        EXPECT_EQ(value.substr(0, bar), r->second->at("DESC2")) << "the text before the bar is the caption";
        const auto caption = value.substr(bar + 1);
        EXPECT_NE(accessKey(caption), 0);
        // size() counts bytes, so a letter that takes two bytes in UTF-8 uses up two of the 100,
        // and the original caption and the bar count too.
        EXPECT_LE(value.size(), 100u) << "the builder reads 100 characters";
        EXPECT_EQ(value.find(','), std::string::npos) << "a comma would split the value into a list";
        translated[id] = caption;
        ++entries;
    }
    // Without this check, a file holding only comments and headers would pass, as the loop would
    // have tested nothing.
    EXPECT_GT(entries, 0);

    // A menu shown half translated still has one item per access key.
    std::map<std::string, std::map<char, std::string>> menus;
    // Takes the translation where there is one and the original caption otherwise, then repeats
    // the check per parent. A translated "&Datei" thus clashes with an untranslated "&Delete" in
    // the same menu, although each language alone may be free of clashes.
    for (const auto &r : menu.rows) {
        auto t = translated.find(r.at("CODESTR"));
        const auto &caption = t != translated.end() ? t->second : r.at("DESC2");
        const char key = accessKey(caption);
        if (key == 0)
            continue;
        auto [it, fresh] = menus[r.at("STR2")].emplace(key, caption);
        EXPECT_TRUE(fresh) << "'" << key << "' of " << caption << " is taken by " << it->second;
    }
}

} // namespace

// Saved filters: the relation catalogue, the value and statement checks, loading the lines of a
// stored filter and evaluating them over profile rows.
#include "tests/support/crmfixture.h"

#include "data/dictionary/tables/km_filhdr.h"
#include "data/dictionary/tables/km_filters.h"
#include "objects/filters/savedfilter.h"
#include "platform/rt/text.h"
#include "util/textfns.h"

#include <map>

using namespace kmdata;
using kmcrm::FilterValue;

namespace
{

using Line = CSAVEDFILTER::FilterLine;

// Builds one filter line in memory. The logic word joins this line to the next one, so a last or
// single line leaves it empty. It comes before the parentheses in the argument list, although on
// the line it stands after them.
Line line(int field, std::int16_t relation, const QString &value = {}, const char *logic = "", const char *left = "",
    const char *right = "")
{
    Line l;
    l.FILTER_FIELD = QString::number(field);
    l.RELATION_NO = relation;
    l.CONDITION_STR = value;
    l.LOGIC_SYMBOL = logic;
    l.PAREN_LEFT = left;
    l.PAREN_RIGHT = right;
    return l;
}

// A profile row in memory.
class Row : public kmcrm::FilterRow
{
public:
    // A second call for the same field replaces its type and value, which lets a test change a row
    // between two evaluations. Returning the row allows calls to be chained.
    Row &set(int field, std::int16_t type, const FilterValue &value)
    {
        m_fields[field] = { type, value };
        return *this;
    }
    Row &text(int field, const QString &value) { return set(field, kmcrm::kFilterText, FilterValue::text(value)); }
    std::int16_t fieldType(int field) const override
    {
        // Counted even for a field the row lacks, where the answer is type 0. The counter is
        // mutable because the interface method is const.
        ++typeAsks;
        const auto it = m_fields.find(field);
        return it == m_fields.end() ? 0 : it->second.first;
    }
    FilterValue fieldValue(int field) const override
    {
        const auto it = m_fields.find(field);
        // An absent field gives a default FilterValue, which the tests below treat as blank.
        return it == m_fields.end() ? FilterValue() : it->second.second;
    }
    std::int16_t rowPrivate() const override { return isPrivate; }
    QString rowEnteredBy() const override { return enteredBy; }

    // Zero by default, so a row passes the private contact rule unless a test sets this to 1.
    std::int16_t isPrivate = 0;
    QString enteredBy;
    mutable int typeAsks = 0;

private:
    std::map<int, std::pair<std::int16_t, FilterValue>> m_fields;
};

class SavedFilter : public testsupport::CrmTest
{
protected:
    void SetUp() override
    {
        CrmTest::SetUp();
        // The table paths point into the test's data directory and are set before the filter is
        // created, so that no table is opened under another path.
        GV3_FP_KM_FILHDR = data() + QStringLiteral("km_filhdr.tps");
        GV3_FP_KM_FILTERS = data() + QStringLiteral("km_filters.tps");
        filter = std::make_unique<CSAVEDFILTER>(*ctx);
        ASSERT_EQ(filter->INIT(GV_CSYSTEM), 0);
    }
    void TearDown() override
    {
        // The filter was built on the context, so it must go before the base class takes the
        // fixture down.
        filter.reset();
        CrmTest::TearDown();
    }

    // A filter header of the type and its lines, written as the filter windows write them.
    QString store(std::int16_t type, const std::vector<Line> &lines, const std::vector<std::int16_t> &seqs = {})
    {
        // The header is inserted first because its object id becomes the SOID of each line, which
        // is how LOADLINES finds them. The id is copied out and also returned for the caller to
        // load. Without seqs the lines are numbered from 0 in the given order; with seqs there
        // must be one number for each line, since it is indexed without a check.
        abc::FileManager &hdr = opened(Access_KM_FILHDR(*ctx));
        hdr.PRIMEFIELDS();
        KM_FILHDR_RECORD(*ctx).FILTER_TYPE = type;
        KM_FILHDR_RECORD(*ctx).FILTER_DESC = "a filter";
        EXPECT_TRUE(hdr.insert().ok());
        const QString oid = KM_FILHDR_RECORD(*ctx).OID;
        abc::FileManager &fm = opened(Access_KM_FILTERS(*ctx));
        for (std::size_t i = 0; i < lines.size(); ++i) {
            fm.PRIMEFIELDS();
            KM_FILTERS_Record &r = KM_FILTERS_RECORD(*ctx);
            const Line &l = lines[i];
            r.SOID = oid;
            r.SEQ = seqs.empty() ? static_cast<std::int16_t>(i) : seqs[i];
            r.FILTER_FIELD = l.FILTER_FIELD;
            r.RELATION_NO = l.RELATION_NO;
            r.CONDITION_STR = l.CONDITION_STR;
            r.PAREN_LEFT = l.PAREN_LEFT;
            r.PAREN_RIGHT = l.PAREN_RIGHT;
            r.LOGIC_SYMBOL = l.LOGIC_SYMBOL;
            // Set on each line, yet matching ignores case all the same: the stored value "jones"
            // selects "Jones" in the last test.
            r.CASE_SENSITIVE = 1;
            EXPECT_TRUE(fm.insert().ok());
        }
        return oid;
    }
    std::int16_t eval(const std::vector<Line> &lines, const Row &row)
    {
        // Setting the lines anew drops the results of an earlier evaluation. Tests that need those
        // results to survive call EVALUATE directly. The answer is 0 when the row is selected, 1
        // when it is rejected and 2 when the statement cannot be evaluated.
        filter->setLines(lines);
        return filter->EVALUATE(row);
    }
    // LINE_RESULT runs the other way from EVALUATE: 1 means that the line is true, 0 that it is
    // false or was not tested.
    std::vector<int> results() const
    {
        std::vector<int> out;
        for (const Line &l : filter->FILTERQ)
            out.push_back(l.LINE_RESULT);
        return out;
    }

    std::unique_ptr<CSAVEDFILTER> filter;
};

TEST_F(SavedFilter, RelationNamesAndCodesTranslateBothWays)
{
    // Walks the whole catalogue, so a relation added to it is covered without a change here. The
    // name must be found again in lower case and with trailing blanks.
    for (const kmcrm::FilterRelation &r : CSAVEDFILTER::RELATIONQ) {
        EXPECT_EQ(CSAVEDFILTER::RELATIONCODE(CSAVEDFILTER::RELATIONTEXT(r.NO)), r.NO) << r.NAME;
        EXPECT_EQ(CSAVEDFILTER::RELATIONCODE(QString::fromLatin1(r.NAME).toLower() + QStringLiteral("  ")), r.NO);
    }
    // Case and trailing blanks do not matter, but a leading blank or a shortened name does. Code 0
    // stands for a name that is not found, and in the other direction an unknown number gives an
    // empty text.
    const struct {
        const char *name;
        std::int16_t code;
    } names[] = { { "Equals", 1 }, { "EQUALS", 1 }, { "equals   ", 1 }, { "Equal", 0 }, { "", 0 },
        { "does not end with", 36 }, { "Is false", 51 }, { " Equals", 0 } };
    for (const auto &c : names)
        EXPECT_EQ(CSAVEDFILTER::RELATIONCODE(QString::fromLatin1(c.name)), c.code) << c.name;
    EXPECT_EQ(CSAVEDFILTER::RELATIONTEXT(12), QStringLiteral("Greater than"));
    EXPECT_EQ(CSAVEDFILTER::RELATIONTEXT(14), QString());
    EXPECT_EQ(CSAVEDFILTER::RELATIONTEXT(0), QString());
}

TEST_F(SavedFilter, TheValueCheckFollowsTheFieldTypeAndRelation)
{
    // The expected codes are 0 for a usable value, 1 for one that is not numeric, 2 for a value
    // given to a flag test that takes none, and 3 for the blank tests 20 and 21, where the value
    // is not looked at. A number may have a sign and one decimal point, but no exponent, no
    // thousands separator and no bare sign. A blank is refused for a number and accepted for a
    // date or time, and the types 0 and 32 are not checked.
    const struct {
        std::int16_t type;
        std::int16_t relation;
        const char *value;
        std::int16_t expected;
    } cases[] = {
        { 1, 20, "anything", 3 },
        { 1, 21, "", 3 },
        { 1, 1, "", 0 },
        { 1, 31, "12a", 0 },
        { 2, 1, "100", 0 },
        { 2, 12, "-1.50", 0 },
        { 2, 1, "+3", 0 },
        { 2, 1, ".5", 0 },
        { 2, 1, "5.", 0 },
        { 2, 1, "12a", 1 },
        { 2, 1, "", 1 },
        { 2, 1, "1.2.3", 1 },
        { 2, 1, "1e3", 1 },
        { 2, 1, "1,000", 1 },
        { 2, 1, "-", 1 },
        { 4, 1, "", 0 },
        { 4, 1, "80000", 0 },
        { 4, 1, "1/1/2020", 1 },
        { 16, 13, "   ", 0 },
        { 16, 13, "noon", 1 },
        { 8, 50, "", 0 },
        { 8, 50, "1", 2 },
        { 0, 1, "x", 0 },
        { 32, 1, "x", 0 },
    };
    for (const auto &c : cases)
        EXPECT_EQ(CSAVEDFILTER::CHECKVALUE(c.type, c.relation, QString::fromLatin1(c.value)), c.expected)
            << c.type << " " << c.relation << " '" << c.value << "'";
    EXPECT_EQ(
        CSAVEDFILTER::VALUEERRORTEXT(1), QStringLiteral("Non numeric value. Enter numeric value in condition field."));
    EXPECT_EQ(CSAVEDFILTER::VALUEERRORTEXT(2), QStringLiteral("Condition value does no required for flag."));
    // Code 3 is no error to show to the user, so it has no text, like 0.
    EXPECT_EQ(CSAVEDFILTER::VALUEERRORTEXT(3), QString());
    EXPECT_EQ(CSAVEDFILTER::VALUEERRORTEXT(0), QString());
}

TEST_F(SavedFilter, TheStatementCheckShowsTheFirstFaultInTheInformationWindow)
{
    const QString parens = QStringLiteral("Unequal number of parenthesis.");
    const QString andOr = QStringLiteral("And/Or operator error.");
    // An empty text means that the statement passes and no window is shown. A valid chain has a
    // logic word on each line but the last, and none there. Parentheses are counted one by one:
    // "((" on the first line is balanced by one ")" on each of the other two.
    const struct {
        std::vector<Line> lines;
        QString shown;
    } cases[] = {
        { {}, {} },
        { { line(1, 1, "a", "") }, {} },
        { { line(1, 1, "a", "and", "(("), line(1, 1, "b", "or", "", ")"), line(1, 1, "c", "", "", ")") }, {} },
        // Only the totals count, not the order.
        { { line(1, 1, "a", "and", "", ")"), line(1, 1, "b", "", "(") }, {} },
        // The chain is not looked at once the parentheses fail.
        { { line(1, 1, "a", "", "("), line(1, 1, "b", "") }, parens },
        { { line(1, 1, "a", "and"), line(1, 1, "b", "and") }, andOr },
        { { line(1, 1, "a", ""), line(1, 1, "b", "") }, andOr },
        // Any text joins lines as far as this check goes.
        { { line(1, 1, "a", "xor"), line(1, 1, "b", "") }, {} },
    };
    for (const auto &c : cases) {
        // The message list lives as long as the test, so it is emptied for each case to keep the
        // counts apart.
        messages.clear();
        filter->setLines(c.lines);
        EXPECT_EQ(filter->CHECKSTATEMENT(), c.shown.isEmpty() ? 0 : 1) << c.shown.toStdString();
        if (c.shown.isEmpty()) {
            EXPECT_EQ(messages.count(), 0);
            continue;
        }
        // Must stop the test on failure, because the lines below read the last message.
        ASSERT_EQ(messages.count(), 1);
        EXPECT_EQ(messages.last().text, c.shown);
        EXPECT_EQ(messages.last().title, QStringLiteral("Information Window"));
        EXPECT_EQ(messages.last().icon, rt::Icon::Information);
        EXPECT_EQ(messages.last().buttons, rt::ButtonSet::Ok);
    }
}

TEST_F(SavedFilter, ALineIsShownAsItsUpperCaseExpression)
{
    // Text and flag values are quoted, upper-cased and stripped of trailing blanks; numbers and
    // dates stand bare. Relations 20 and 21 compare with 0 or with an empty text depending on the
    // type. The negated text relation 36 calls the same kind of function as the positive one and
    // expects 0 instead of 1.
    const struct {
        std::int16_t relation;
        std::int16_t type;
        const char *value;
        const char *expression;
    } cases[] = {
        { 1, 1, "Acme Ltd   ", "RET_STR  = 'ACME LTD'" },
        { 1, 2, "100", "RET_STR  = 100" },
        { 13, 4, "80000", "RET_STR  >= 80000" },
        { 2, 8, "x", "RET_STR  <> 'X'" },
        { 20, 4, "", "RET_STR  = 0" },
        { 21, 1, "", "RET_STR  <> ''" },
        { 31, 1, "ltd", "EVALUATECONTAIN('1', 'LTD', RET_STR) = 1" },
        { 36, 1, "co", "EVALUATEENDWITH('1', 'CO', RET_STR) = 0" },
        { 50, 8, "", "RET_STR = 1" },
    };
    for (const auto &c : cases) {
        QString e;
        EXPECT_EQ(CSAVEDFILTER::BUILDEXPRESSION(c.relation, c.type, QString::fromLatin1(c.value), e), 0);
        EXPECT_EQ(e, QString::fromLatin1(c.expression));
    }
    // Relation 3 is not in the catalogue. The return value is 1 and the output must keep what the
    // caller had in it.
    QString kept = QStringLiteral("untouched");
    EXPECT_EQ(CSAVEDFILTER::BUILDEXPRESSION(3, 1, QStringLiteral("x"), kept), 1);
    EXPECT_EQ(kept, QStringLiteral("untouched"));
}

TEST_F(SavedFilter, LoadingReadsTheFiltersOwnLinesFromSequenceZeroUp)
{
    // Stored first, so a load that ignored the owner would bring in its line as well.
    const QString other = store(10, { line(9, 1, "other") });
    // The sequence numbers are neither sorted nor contiguous. The line at -1 is skipped and the
    // others come back as 0, 2 and 7, which are the second, fourth and first line given here.
    const QString oid = store(10,
        { line(3, 12, "100", "", "", "))"), line(1, 31, "ltd", "or", "(("), line(2, 1, "never", "and"),
            line(4, 50, "", "and") },
        { 7, 0, -1, 2 });
    filter->LOADLINES(oid);
    ASSERT_EQ(filter->FILTERQ.size(), 3u);
    EXPECT_EQ(filter->FILTERQ[0].SEQ, 0);
    EXPECT_EQ(filter->FILTERQ[0].FILTER_FIELD, QStringLiteral("1"));
    EXPECT_EQ(filter->FILTERQ[0].RELATION_NO, 31);
    EXPECT_EQ(filter->FILTERQ[0].CONDITION_STR, QStringLiteral("ltd"));
    EXPECT_EQ(filter->FILTERQ[0].PAREN_LEFT, QStringLiteral("(("));
    EXPECT_EQ(filter->FILTERQ[0].LOGIC_SYMBOL, QStringLiteral("or"));
    EXPECT_EQ(filter->FILTERQ[0].CASE_SENSITIVE, 1);
    EXPECT_EQ(filter->FILTERQ[1].SEQ, 2);
    EXPECT_EQ(filter->FILTERQ[2].SEQ, 7);
    EXPECT_EQ(filter->FILTERQ[2].PAREN_RIGHT, QStringLiteral("))"));

    // Loading an unknown filter must also remove the three lines loaded before.
    filter->LOADLINES(QStringLiteral("NO SUCH FILTER"));
    EXPECT_TRUE(filter->FILTERQ.empty());
    filter->LOADLINES(other);
    ASSERT_EQ(filter->FILTERQ.size(), 1u);
    EXPECT_EQ(filter->FILTERQ[0].CONDITION_STR, QStringLiteral("other"));
}

// One line over one field of each type: 1 true, 0 false, 2 the line cannot be tested.
TEST_F(SavedFilter, EachRelationTestsItsFieldType)
{
    const auto text = [](const char *t) {
        return std::pair { std::int16_t(1), FilterValue::text(QString::fromUtf8(t)) };
    };
    const auto num = [](const char *t) {
        // The parsed number is dereferenced without a check, so the literals passed to this helper
        // must be valid decimals.
        return std::pair { std::int16_t(2), FilterValue::number(*kmcrm::filterNumber(QString::fromLatin1(t))) };
    };
    const auto day = [](int d) { return std::pair { std::int16_t(4), FilterValue::date(d) }; };
    const auto flag = [](bool f) { return std::pair { std::int16_t(8), FilterValue::flag(f) }; };
    const auto clock = [](int t) { return std::pair { std::int16_t(16), FilterValue::time(t) }; };
    const auto blank = [](std::int16_t type) { return std::pair { type, FilterValue() }; };
    // Times are compared with a value written as a plain number, so the clock time is turned into
    // that form first.
    const QString t1430 = QString::number(rt::makeTime(14, 30));
    const struct {
        // A blank number or date counts as 0: it equals "0", and it is greater than "-0.5". A
        // blank time is different from midnight, which is a real value and so passes the not blank
        // test.
        std::pair<std::int16_t, FilterValue> field;
        // The text relations treat an empty value differently: no text contains it, but every text
        // starts with it. Relation 10 puts "10" before "9" for texts and 9 before 10 for numbers,
        // so the field type decides the order.
        std::int16_t relation;
        // Numbers must be compared exactly, not as floating point: 0.1 and 0.10000000000000001
        // would be the same double, and 18446744073709551616 is one more than the largest unsigned
        // 64-bit integer. A value such as "1 or 1" is not a number and makes the line untestable.
        QString value;
        int expected;
    } cases[] = {
        { text("Acme Ltd"), 31, "ltd", 1 },
        { text("ACME LTD"), 31, "ltd", 1 },
        { text("Acme"), 31, "", 0 },
        { text("Acme"), 32, "ltd", 1 },
        { text("Acme   "), 1, "Acme", 1 },
        { text("acme"), 1, "ACME  ", 1 },
        { text("Acme Ltd"), 1, "Acme", 0 },
        { text("Acme Ltd"), 2, "Acme", 1 },
        { text("5th Avenue"), 33, "5", 1 },
        { text("5th Avenue"), 34, "5", 0 },
        { text("Acme"), 33, "", 1 },
        { text("Acme Ltd  "), 35, "LTD  ", 1 },
        { text("Acme Ltd"), 36, "ltd", 0 },
        { text("Smith"), 10, "smyth", 1 },
        { text("b"), 12, "A", 1 },
        { text("b"), 13, "B", 1 },
        { text("b"), 11, "a", 0 },
        // Texts order as texts, even when they hold digits.
        { text("10"), 10, "9", 1 },
        { text("   "), 20, "", 1 },
        { blank(1), 20, "x", 1 },
        { text("x"), 20, "", 0 },
        { text("x"), 21, "", 1 },
        { num("5"), 1, "5", 1 },
        { num("5.00"), 1, "5", 1 },
        { num("50"), 12, "100", 0 },
        { num("150"), 12, "100", 1 },
        { num("9"), 10, "10", 1 },
        { num("-1.5"), 11, "-1.50", 1 },
        { num("0.1"), 2, "0.10000000000000001", 1 },
        { blank(2), 1, "0", 1 },
        { num("5"), 1, "", 2 },
        { num("5"), 1, "five", 2 },
        { num("5"), 1, "1 or 1", 2 },
        { day(80000), 1, "80000", 1 },
        { day(80000), 10, "80001", 1 },
        { day(80000), 13, "80001", 0 },
        { blank(4), 20, "", 1 },
        { day(80000), 20, "", 0 },
        { day(80000), 21, "", 1 },
        { day(80000), 1, "", 2 },
        // A bound with a fraction lies between two whole values.
        { day(80000), 12, "79999.5", 1 },
        { day(80000), 10, "80000.5", 1 },
        { day(80000), 1, "80000.0", 1 },
        { day(80000), 1, "80000.5", 0 },
        { blank(4), 12, "-0.5", 1 },
        { flag(false), 11, "-0.5", 0 },
        { num("2.50"), 1, "2.5", 1 },
        { num("18446744073709551616"), 12, "18446744073709551615.5", 1 },
        { num("-18446744073709551616"), 10, "-1844674407370955161.5", 1 },
        // Times count to the minute.
        { clock(rt::makeTime(14, 30, 15)), 1, t1430, 1 },
        { clock(rt::makeTime(14, 30, 15)), 1, QString::number(rt::makeTime(14, 30, 45)), 1 },
        { clock(rt::makeTime(14, 30, 59)), 12, t1430, 0 },
        { clock(rt::makeTime(14, 31)), 12, t1430, 1 },
        { blank(16), 20, "", 1 },
        { clock(rt::makeTime(0, 0)), 21, "", 1 },
        { flag(true), 50, "", 1 },
        { flag(false), 50, "", 0 },
        { flag(false), 51, "", 1 },
        { flag(true), 1, "1", 1 },
        // A field the catalogue lacks is a blank text.
        { blank(0), 20, "", 1 },
        { blank(0), 1, "", 1 },
        { text("x"), 3, "x", 2 },
        { text("x"), 0, "x", 2 },
    };
    for (const auto &c : cases) {
        Row row;
        row.set(7, c.field.first, c.field.second);
        const std::int16_t r = eval({ line(7, c.relation, c.value) }, row);
        // With a single line the statement result is the line result in reverse, so 0 becomes 1
        // and 1 becomes 0, while 2 stays as it is.
        const int got = r == 2 ? 2 : (r == 0 ? 1 : 0);
        EXPECT_EQ(got, c.expected) << "type " << c.field.first << " relation " << c.relation << " value '"
                                   << c.value.toStdString() << "'";
    }
}

TEST_F(SavedFilter, TextTestsFollowTheUpperCaseRulesOfEveryAlphabet)
{
    // Whatever path a row takes, a text test gives what the text functions give on the upper-cased
    // value: plain ASCII and other alphabets alike.
    const char *const values[] = { "Acme Ltd", "acme ltd  ", "", "   ", "Straße", "STRASSE", "kilo", "ıi", "Émile",
        "emile", "x\u00b5y", "日本" };
    // Chosen for letters whose upper case is unusual: "ß" becomes "SS", so it must be found in
    // "STRASSE"; the dotless i becomes a plain "I"; the micro sign becomes a Greek capital letter
    // outside Latin-1. The Kelvin sign looks like K but is another character.
    const char *const patterns[] = { "ltd", "ACME", "", "ss", "ß", "\u212a", "I", "é", "\u00b5", "日", "e " };
    for (const char *v : values) {
        const QString value = QString::fromUtf8(v);
        const QString upper = value.toUpper();
        for (const char *pt : patterns) {
            // Trailing blanks are cut before the conversion, so "e " is tested as "E".
            const QString pattern = rt::clip(QString::fromUtf8(pt)).toUpper();
            const QString one = QStringLiteral("1");
            // The expected results are computed by the text functions on the upper-cased strings,
            // not written out by hand. Relation 34 is the negated start test, hence the comparison
            // with "not 1".
            const struct {
                std::int16_t relation;
                bool expected;
            } cases[] = {
                { 1, rt::compareFixed(upper, pattern) == 0 },
                { 10, rt::compareFixed(upper, pattern) < 0 },
                { 13, rt::compareFixed(upper, pattern) >= 0 },
                { 31, VQXAPI_EVALUATECONTAIN(one, pattern, upper) == 1 },
                { 34, VQXAPI_EVALUATESTARTWITH(one, pattern, upper) != 1 },
                { 35, VQXAPI_EVALUATEENDWITH(one, pattern, upper) == 1 },
            };
            for (const auto &c : cases) {
                Row row;
                row.text(7, value);
                EXPECT_EQ(eval({ line(7, c.relation, QString::fromUtf8(pt)) }, row), c.expected ? 0 : 1)
                    << v << " relation " << c.relation << " '" << pt << "'";
            }
        }
    }
}

TEST_F(SavedFilter, AndBindsMoreStronglyThanOrAndParenthesesGroup)
{
    // Lines a, b, c on fields 1, 2, 3: "Is true" on flags.
    const auto lines
        = [](const char *l1, const char *r2, const char *l2, const char *r3, const char *op1, const char *op2) {
              // Left parentheses go on the first two lines and right ones on the last two, which
              // is enough for every grouping used here. The last statement reads (( a or ( b ) and
              // c )), where the inner pair changes nothing and the blanks around a parenthesis are
              // ignored.
              return std::vector<Line> { line(1, 50, {}, op1, l1), line(2, 50, {}, op2, l2, r2),
                  line(3, 50, {}, "", "", r3) };
          };
    const struct {
        std::vector<Line> lines;
        // The same statement written in C++ serves as the reference.
        bool (*rule)(bool, bool, bool);
    } statements[] = {
        { lines("(", ")", "", "", "and", "or"), [](bool a, bool b, bool c) { return (a && b) || c; } },
        { lines("", "", "", "", "AND", "Or"), [](bool a, bool b, bool c) { return (a && b) || c; } },
        { lines("", "", "", "", "or", "and"), [](bool a, bool b, bool c) { return a || (b && c); } },
        { lines("(", ")", "", "", "or", "and"), [](bool a, bool b, bool c) { return (a || b) && c; } },
        { lines("", "", "(", ")", "and", "or"), [](bool a, bool b, bool c) { return a && (b || c); } },
        { lines("((", ")", " ( ", "))", "or", "and"), [](bool a, bool b, bool c) { return a || (b && c); } },
    };
    for (const auto &s : statements) {
        filter->setLines(s.lines);
        // The eight values of bits give every combination of the three flags.
        for (int bits = 0; bits < 8; ++bits) {
            const bool a = bits & 1, b = bits & 2, c = bits & 4;
            Row row;
            row.set(1, 8, FilterValue::flag(a)).set(2, 8, FilterValue::flag(b)).set(3, 8, FilterValue::flag(c));
            EXPECT_EQ(filter->EVALUATE(row), s.rule(a, b, c) ? 0 : 1) << bits;
            // All three lines must have their own result even when the first one already decides
            // the statement, so there is no short cut in testing the lines.
            EXPECT_EQ(results(), (std::vector<int> { a, b, c }));
        }
    }
}

TEST_F(SavedFilter, AStatementThatCannotBeEvaluatedGivesTwo)
{
    Row row;
    row.text(1, QStringLiteral("x"));
    // True for the row above, so whatever goes wrong below comes from the logic words and
    // parentheses, not from the test of a line.
    const Line yes = line(1, 1, "x");
    // Takes the line by value, so the shared one keeps its empty logic word and parentheses.
    const auto with = [](Line l, const char *logic, const char *left = "", const char *right = "") {
        l.LOGIC_SYMBOL = logic;
        l.PAREN_LEFT = left;
        l.PAREN_RIGHT = right;
        return l;
    };
    // The evaluation is stricter than CHECKSTATEMENT, which accepts "xor" as a joining word while
    // here it gives 2. An empty statement, a last line with a logic word and a missing word
    // between two lines are refused too.
    const std::vector<std::vector<Line>> statements = {
        {},
        // Parentheses out of order pass the count but not the evaluation.
        { with(yes, "and", "", ")"), with(yes, "", "(") },
        { with(yes, "", "(", ")"), with(yes, "", "", "") },
        { with(yes, "", "()") },
        { with(yes, "", "[", "]") },
        { with(yes, "", "", ")(") },
        { with(yes, "and") },
        { with(yes, ""), with(yes, "") },
        { with(yes, "xor"), with(yes, "") },
        { with(yes, "&"), with(yes, "") },
        { with(yes, "and", "(") },
    };
    for (const auto &s : statements) {
        EXPECT_EQ(eval(s, row), 2) << s.size();
        // The lines were tested all the same.
        for (const Line &l : filter->FILTERQ)
            EXPECT_EQ(l.LINE_RESULT, 1);
    }
}

TEST_F(SavedFilter, ALineThatCannotBeTestedStopsTheEvaluation)
{
    Row row;
    row.text(1, QStringLiteral("x")).set(2, 2, FilterValue::number(5));
    // The middle line compares a number with an empty value and cannot be tested. The third line
    // would be true, but its result stays 0 because the evaluation has already stopped.
    filter->setLines({ line(1, 1, "x", "and"), line(2, 12, "", "and"), line(1, 1, "x") });
    EXPECT_EQ(filter->EVALUATE(row), 2);
    EXPECT_EQ(results(), (std::vector<int> { 1, 0, 0 }));

    // The lines after the unusable one keep what the previous evaluation gave them.
    filter->setLines({ line(1, 1, "x", "and"), line(1, 1, "x", "and"), line(1, 99, "x") });
    EXPECT_EQ(filter->EVALUATE(row), 2);
    EXPECT_EQ(results(), (std::vector<int> { 1, 1, 0 }));
    row.text(1, QStringLiteral("y"));
    // The lines are not set again, so the two results of 1 from the run before are still there and
    // must now be overwritten with 0.
    EXPECT_EQ(filter->EVALUATE(row), 2);
    EXPECT_EQ(results(), (std::vector<int> { 0, 0, 0 }));
}

TEST_F(SavedFilter, AValueIsMatchedLiterallyWhateverCharactersItHolds)
{
    // The values hold quotes and pieces that look like filter expressions. Were they read as part
    // of an expression, the second one would also select "Smith".
    const QStringList values = { QStringLiteral("O'Brien"), QStringLiteral("x' OR RET_STR <> 'x"),
        QStringLiteral("') = 1 OR ('1"), QStringLiteral("<13>{5}") };
    for (const QString &v : values) {
        // Equals, contains, starts with and ends with: a field that holds just the value satisfies
        // all four.
        for (const std::int16_t relation : { 1, 31, 33, 35 }) {
            Row same;
            // Stored in lower case, so the match also has to ignore case.
            same.text(1, v.toLower());
            Row other;
            other.text(1, QStringLiteral("Smith"));
            EXPECT_EQ(eval({ line(1, relation, v) }, same), 0) << v.toStdString() << " " << relation;
            EXPECT_EQ(eval({ line(1, relation, v) }, other), 1) << v.toStdString() << " " << relation;
        }
    }
    Row bare;
    bare.text(1, QStringLiteral("x"));
    EXPECT_EQ(eval({ line(1, 31, "'") }, bare), 1);
    bare.text(1, QStringLiteral("'"));
    EXPECT_EQ(eval({ line(1, 31, "'") }, bare), 0);
}

TEST_F(SavedFilter, APrivateContactOfAnotherUserIsDroppedBeforeAnythingElse)
{
    Row row;
    row.text(1, QStringLiteral("x"));
    row.isPrivate = 1;
    row.enteredBy = QStringLiteral("BOB");
    const struct {
        std::vector<Line> lines;
        // The result expected once the row belongs to the current user. For another user's private
        // row the answer is 1 in each case, even for the empty and the untestable statement that
        // would otherwise give 2.
        std::int16_t mine;
    } statements[] = {
        { {}, 2 },
        { { line(1, 1, "x") }, 0 },
        { { line(1, 1, "y") }, 1 },
        { { line(1, 99, "x") }, 2 },
    };
    for (const auto &s : statements) {
        row.enteredBy = QStringLiteral("BOB");
        EXPECT_EQ(eval(s.lines, row), 1);
        // No line was tested, since the owner is checked first.
        for (const Line &l : filter->FILTERQ)
            EXPECT_EQ(l.LINE_RESULT, 0);
        row.enteredBy = QStringLiteral("alice");
        EXPECT_EQ(filter->EVALUATE(row), 1) << "the user id is compared exactly";
        // Trailing blanks in the stored user id are ignored, although its case is not.
        row.enteredBy = QStringLiteral("ALICE  ");
        EXPECT_EQ(filter->EVALUATE(row), s.mine);
    }
    // Another private value than 1 is no private contact.
    row.isPrivate = 2;
    row.enteredBy = QStringLiteral("BOB");
    EXPECT_EQ(eval({ line(1, 1, "x") }, row), 0);
}

TEST_F(SavedFilter, FieldTypesAreTakenOncePerLoadNotPerRow)
{
    const QString oid = store(10, { line(1, 31, "a", "or"), line(2, 12, "10") });
    filter->LOADLINES(oid);
    Row row;
    row.text(1, QStringLiteral("abc")).set(2, 2, FilterValue::number(3));
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(filter->EVALUATE(row), 0);
    // Two lines ask for one type each on the first row, and the four evaluations that follow reuse
    // the answers. Both types are needed although the first line alone makes the "or" true.
    EXPECT_EQ(row.typeAsks, 2);
    filter->LOADLINES(oid);
    EXPECT_EQ(filter->EVALUATE(row), 0);
    // Loading again forgets the types, even for the same filter, so two more questions bring the
    // total to 4.
    EXPECT_EQ(row.typeAsks, 4);
}

// Whole values: the end of a long address and the notes past their first 100 characters count.
TEST_F(SavedFilter, StoredFiltersSelectTheRowsTheirRulesSelect)
{
    struct Contact {
        const char *name;
        int amount;
        QString address;
        QString notes;
        std::int16_t priv;
        const char *by;
    };
    // The searched words stand at the very end of this address, and in the notes after 150 dots. A
    // field cut short before the test would not match either filter.
    const QString longAddress = QStringLiteral("Unit 4, The Old Granary Business Park, Long Lane, Upper Wick");
    const QString longNotes = QString(150, u'.') + QStringLiteral(" renewal due");
    // The position in this list is what select returns. Contacts 4 and 5 differ only in who
    // entered them, so the private contact rule alone keeps 5 and drops 4.
    const std::vector<Contact> contacts = {
        { "Goldsmith", 50, "Short St", "", 0, "BOB" },
        { "Jones", 150, "Short St", "", 0, "BOB" },
        { "Jones", 50, longAddress, "", 0, "BOB" },
        { "Brown", 50, "x", longNotes, 0, "BOB" },
        { "Smithers", 500, "x", "", 1, "BOB" },
        { "Smithers", 500, "x", "", 1, "ALICE" },
        { "Adams", 50, "x", "", 0, "BOB" },
    };
    // Follows the order of real use: load the stored lines, check the statement, then evaluate row
    // by row. A result of 2 fails the test, since it would otherwise look like a rejected row.
    const auto select = [&](const QString &oid) {
        filter->LOADLINES(oid);
        EXPECT_EQ(filter->CHECKSTATEMENT(), 0);
        QStringList kept;
        for (std::size_t i = 0; i < contacts.size(); ++i) {
            const Contact &c = contacts[i];
            Row row;
            row.text(1, QString::fromLatin1(c.name))
                .set(2, 2, FilterValue::number(c.amount))
                .text(3, c.address)
                .text(1550, c.notes);
            row.isPrivate = c.priv;
            row.enteredBy = QString::fromLatin1(c.by);
            const std::int16_t r = filter->EVALUATE(row);
            EXPECT_NE(r, 2);
            if (r == 0)
                kept << QString::number(i);
        }
        return kept;
    };
    // Contains "smith" or more than 100.
    EXPECT_EQ(select(store(10, { line(1, 31, "smith", "or"), line(2, 12, "100") })), (QStringList { "0", "1", "5" }));
    EXPECT_EQ(
        select(store(10, { line(3, 35, "upper wick", "or"), line(1550, 31, "RENEWAL") })), (QStringList { "2", "3" }));
    // The group takes a "jones" below 100, which is contact 2 with 50 but not contact 1 with 150.
    // The last line adds contact 6, whose name starts with "ad".
    EXPECT_EQ(
        select(store(10, { line(1, 1, "jones", "and", "("), line(2, 10, "100", "or", "", ")"), line(1, 33, "ad") })),
        (QStringList { "2", "6" }));
    // CHECKSTATEMENT ran for each of the three filters and found nothing to show.
    EXPECT_EQ(messages.count(), 0);
}

} // namespace

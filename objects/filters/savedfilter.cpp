/*
 * Compiles the lines of a saved filter and either tests rows with them or turns them into a store
 * condition. setLines parses the parentheses and and/or words into postfix steps at once; the
 * lines wait for the first EVALUATE or TRANSLATE, because their tests depend on the field types
 * the row provider gives. EVALUATE runs the steps over line outcomes, TRANSLATE over line
 * conditions. Both use the same Program, which setLines replaces, so lines have to be changed
 * through it. A line's meaning exists in three forms, fastTest, the general part of testLine and
 * lineCondition, and a change to one has to be made in all.
 */
#include "objects/filters/savedfilter.h"

#include "data/dictionary/tables/a_km_filters.h"
#include "data/system.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "util/textfns.h"

#include <QStringView>

#include <algorithm>

using namespace kmdata;

namespace kmcrm
{

std::optional<rt::Decimal> filterNumber(const QString &text)
{
    // Decimal's own reader takes exactly this form and keeps the value exact.
    return rt::Decimal::parse(text);
}

} // namespace kmcrm

namespace
{

using kmcrm::FilterValue;

// How a line is tested. The relations for an empty value and for flags have no test of their own:
// they become Text or Number comparisons with a fixed operand.
enum class Test : std::uint8_t { Text, Number, Contains, Starts, Ends, Unusable };
// The order matters: whereCmp casts these values to the store's comparisons, and BUILDEXPRESSION
// uses them as indexes into its operator texts.
enum class Cmp : std::uint8_t { Eq, Ne, Lt, Le, Gt, Ge };

// One line compiled for the field's type: what it reads of the row and what it compares with.
struct Predicate {
    int field = 0;
    std::int16_t type = 0;
    // Unusable until compileLine has everything it needs, so each early return there leaves a line
    // that makes the filter unusable instead of one that matches by accident.
    Test test = Test::Unusable;
    Cmp cmp = Cmp::Eq;
    bool negate = false;
    QString text; // upper case, trailing blanks removed
    rt::Decimal number;
    // For the plain-ASCII path of a row: the text is ASCII, and the number as a whole bound (its
    // floor, and whether it is whole) when it fits.
    bool asciiText = false;
    bool wholeBound = false;
    bool boundIsWhole = false;
    std::int64_t boundFloor = 0;
};

// The statement in postfix order: line outcomes and the operators that join them.
enum class Op : std::uint8_t { Line, And, Or };
// `line` is an index into FILTERQ and is read for Op::Line alone; the operators carry 0.
struct Step {
    Op op;
    int line;
};

// Clock units in a minute. Clock values start at 1, so the minutes begin at 1, 6001, 12001 and so
// on.
constexpr std::int32_t kMinute = 6000;

bool isNumericType(std::int16_t type)
{
    return type == kmcrm::kFilterNumber || type == kmcrm::kFilterDate || type == kmcrm::kFilterTime;
}

// A time as precise as the minute-only picture the times are read back with.
std::int32_t toMinute(std::int32_t clock)
{
    // The 1 is taken off before dividing and put back after: 12500 gives 12499 / 6000 = 2, so
    // 12001, while 6000 still belongs to the first minute and gives 1. A clock of 0, no time,
    // stays 0.
    return clock > 0 ? (clock - 1) / kMinute * kMinute + 1 : clock;
}

// Rounds a condition's bound as the row's time is rounded, so that the two can be equal. A bound
// with a fraction, one not above 0 or one beyond 32 bits is returned unchanged, which also keeps
// the cast in range.
rt::Decimal toMinute(const rt::Decimal &clock)
{
    if (clock.places() != 0 && clock.truncated(0) != clock)
        return clock;
    if (clock.sign() <= 0 || clock > rt::Decimal(2147483647LL))
        return clock;
    return rt::Decimal(static_cast<long long>(toMinute(static_cast<std::int32_t>(clock.toLongLong()))));
}

// Turns a three-way result, negative, zero or positive, into the outcome of the comparison.
bool compared(int c, Cmp cmp)
{
    switch (cmp) {
    case Cmp::Eq:
        return c == 0;
    case Cmp::Ne:
        return c != 0;
    case Cmp::Lt:
        return c < 0;
    case Cmp::Le:
        return c <= 0;
    case Cmp::Gt:
        return c > 0;
    case Cmp::Ge:
        return c >= 0;
    }
    return false;
}

// The row's value as the text tests see it: texts in upper case, the other types as their plain
// numbers (dates as day numbers, times to the minute).
QString textView(std::int16_t type, const FilterValue &v)
{
    switch (v.kind()) {
    case FilterValue::Kind::Blank:
        return {};
    case FilterValue::Kind::Text:
        return v.textValue().toUpper();
    case FilterValue::Kind::Number:
        return v.numberValue().toString();
    case FilterValue::Kind::Time:
        return QString::number(type == kmcrm::kFilterTime ? toMinute(v.wholeValue()) : v.wholeValue());
    case FilterValue::Kind::Date:
    case FilterValue::Kind::Flag:
        return QString::number(v.wholeValue());
    }
    return {};
}

// The row's value as the number comparisons see it. A text that is not numeric counts as 0.
rt::Decimal numberView(std::int16_t type, const FilterValue &v)
{
    switch (v.kind()) {
    case FilterValue::Kind::Blank:
        return {};
    case FilterValue::Kind::Text:
        return kmcrm::filterNumber(v.textValue()).value_or(rt::Decimal());
    case FilterValue::Kind::Number:
        return type == kmcrm::kFilterTime ? toMinute(v.numberValue()) : v.numberValue();
    case FilterValue::Kind::Time:
        return rt::Decimal(
            static_cast<long long>(type == kmcrm::kFilterTime ? toMinute(v.wholeValue()) : v.wholeValue()));
    case FilterValue::Kind::Date:
    case FilterValue::Kind::Flag:
        return rt::Decimal(static_cast<long long>(v.wholeValue()));
    }
    return {};
}

// The relations that compare with the condition's value. The others give nothing and are handled
// by the callers' own switches, so a new comparison has to be added here and in Cmp.
std::optional<Cmp> comparisonOf(std::int16_t relation)
{
    switch (relation) {
    case 1:
        return Cmp::Eq;
    case 2:
        return Cmp::Ne;
    case 10:
        return Cmp::Lt;
    case 11:
        return Cmp::Le;
    case 12:
        return Cmp::Gt;
    case 13:
        return Cmp::Ge;
    default:
        return std::nullopt;
    }
}

// FILTER_FIELD holds the field's number in decimal digits; anything else names no field.
int fieldNumber(const QString &text)
{
    const auto n = kmcrm::filterNumber(text);
    if (!n || n->sign() < 0 || *n > rt::Decimal(1000000))
        return 0;
    return static_cast<int>(n->toLongLong());
}

// Fixes the test from the relation and the field type, so that no row has to look at either again.
// A field type of 0, a field the catalogue lacks, is not numeric and is compared as text.
Predicate compileLine(const CSAVEDFILTER::FilterLine &line, std::int16_t type)
{
    Predicate p;
    p.field = fieldNumber(line.FILTER_FIELD.str());
    p.type = type;
    const QString value = rt::clip(line.CONDITION_STR.str());
    const std::int16_t relation = line.RELATION_NO;
    if (const auto cmp = comparisonOf(relation)) {
        p.cmp = *cmp;
        if (isNumericType(type)) {
            // The number, day or clock value the condition holds; without one there is nothing to
            // compare with.
            const auto n = kmcrm::filterNumber(value);
            if (!n)
                return p;
            p.test = Test::Number;
            p.number = type == kmcrm::kFilterTime ? toMinute(*n) : *n;
        } else {
            p.test = Test::Text;
            p.text = value.toUpper();
        }
        return p;
    }
    switch (relation) {
    case 20:
    case 21:
        p.cmp = relation == 20 ? Cmp::Eq : Cmp::Ne;
        // An empty date or time is 0, so those are compared with p.number, still at its default.
        // Other types are compared with the empty p.text; a number of 0 reads as "0" and so does
        // not count as empty.
        p.test = type == kmcrm::kFilterDate || type == kmcrm::kFilterTime ? Test::Number : Test::Text;
        break;
    case 31:
    case 32:
        p.test = Test::Contains;
        break;
    case 33:
    case 34:
        p.test = Test::Starts;
        break;
    case 35:
    case 36:
        p.test = Test::Ends;
        break;
    case 50:
    case 51:
        p.test = Test::Number;
        // A flag test is an equality with 1 or 0, as p.cmp is still Eq.
        p.number = relation == 50 ? 1 : 0;
        break;
    default:
        return p;
    }
    // The even relations are the "not" forms of the odd ones before them. They share the test, and
    // testLine turns its result round.
    p.negate = relation == 32 || relation == 34 || relation == 36;
    if (p.test == Test::Contains || p.test == Test::Starts || p.test == Test::Ends)
        p.text = value.toUpper();
    return p;
}

// What the plain-ASCII path of testLine needs, worked out once per line.
void prepareFastPath(Predicate &p)
{
    p.asciiText = QtPrivate::isAscii(QStringView(p.text));
    if (p.test != Test::Number || p.number.abs() > rt::Decimal(1000000000000000000LL))
        return;
    const rt::Decimal whole = p.number.truncated(0);
    p.boundIsWhole = whole == p.number;
    // Truncation goes towards zero, so a negative bound with a fraction needs one less: -2.5
    // truncates to -2 and its floor is -3, while 2.5 gives 2. The size limit above keeps the value
    // within 64 bits.
    p.boundFloor = whole.toLongLong() - (!p.boundIsWhole && p.number.sign() < 0 ? 1 : 0);
    p.wholeBound = true;
}

inline char16_t upperAscii(char16_t c)
{
    return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c;
}

// Ranks UTF-16 units so that surrogates, which stand for code points above 0xFFFF, sort after
// 0xE000 to 0xFFFF: 0xD800 becomes 0xF800 and 0xE000 becomes 0xD800.
inline char16_t codePointOrder(char16_t c)
{
    if (c >= 0xD800)
        return c >= 0xE000 ? char16_t(c - 0x800) : char16_t(c + 0x2000);
    return c;
}

qsizetype clippedSize(QStringView s)
{
    qsizetype n = s.size();
    while (n > 0 && s[n - 1] == u' ')
        --n;
    return n;
}

// rt::compareFixed(a.toUpper(), b) for a plain-ASCII `a`, without building the upper-case copy.
int compareUpperAscii(QStringView a, QStringView b)
{
    const qsizetype na = clippedSize(a);
    const qsizetype nb = clippedSize(b);
    const qsizetype n = std::min(na, nb);
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t ca = upperAscii(a[i].unicode());
        const char16_t cb = b[i].unicode();
        if (ca != cb)
            return ca < codePointOrder(cb) ? -1 : 1;
    }
    return na == nb ? 0 : (na < nb ? -1 : 1);
}

// The caseless contains / starts / ends tests of an upper-case ASCII pattern in a plain-ASCII text:
// what the text functions give on the upper-cased text.
bool matchesAscii(Test test, QStringView text, QStringView pattern)
{
    const qsizetype np = clippedSize(pattern);
    const auto sameAt = [&](qsizetype at) {
        for (qsizetype j = 0; j < np; ++j)
            if (upperAscii(text[at + j].unicode()) != pattern[j].unicode())
                return false;
        return true;
    };
    switch (test) {
    case Test::Contains:
        if (np == 0)
            return false;
        for (qsizetype at = 0; at + np <= text.size(); ++at)
            if (sameAt(at))
                return true;
        return false;
    case Test::Starts:
        return np <= text.size() && sameAt(0);
    case Test::Ends: {
        // Trailing blanks of the text are passed over, so "Acme Co  " has 7 characters that count
        // and ends with "CO" at position 5.
        const qsizetype nt = clippedSize(text);
        return np <= nt && sameAt(nt - np);
    }
    default:
        return false;
    }
}

// The number test of a whole-valued row value (a date, time, flag or blank) against the bound.
int compareWhole(std::int64_t w, const Predicate &p)
{
    if (w < p.boundFloor)
        return -1;
    if (w > p.boundFloor)
        return 1;
    // At the floor itself the value equals a whole bound but lies below one with a fraction:
    // against 2.5, 2 gives -1 and 3 gives 1.
    return p.boundIsWhole ? 0 : -1;
}

// The tests of testLine that need no copy of the row's value: a plain-ASCII text, a whole number,
// a decimal. Nothing when the general path must decide.
std::optional<bool> fastTest(const Predicate &p, const FilterValue &v)
{
    switch (p.test) {
    case Test::Text:
        // The condition's own text need not be ASCII here, unlike in the contains, starts and ends
        // tests, because compareUpperAscii takes any `b`.
        if (v.kind() == FilterValue::Kind::Text && QtPrivate::isAscii(QStringView(v.textValue())))
            return compared(compareUpperAscii(v.textValue(), p.text), p.cmp);
        if (v.kind() == FilterValue::Kind::Blank)
            return compared(compareUpperAscii(QStringView(), p.text), p.cmp);
        return std::nullopt;
    case Test::Contains:
    case Test::Starts:
    case Test::Ends:
        if (!p.asciiText)
            return std::nullopt;
        if (v.kind() == FilterValue::Kind::Text && QtPrivate::isAscii(QStringView(v.textValue())))
            return matchesAscii(p.test, v.textValue(), p.text);
        if (v.kind() == FilterValue::Kind::Blank)
            return matchesAscii(p.test, QStringView(), p.text);
        return std::nullopt;
    case Test::Number:
        switch (v.kind()) {
        case FilterValue::Kind::Blank:
            return p.wholeBound ? std::optional<bool>(compared(compareWhole(0, p), p.cmp)) : std::nullopt;
        case FilterValue::Kind::Date:
        case FilterValue::Kind::Flag:
        case FilterValue::Kind::Time: {
            if (!p.wholeBound)
                return std::nullopt;
            const bool minute = v.kind() == FilterValue::Kind::Time && p.type == kmcrm::kFilterTime;
            return compared(compareWhole(minute ? toMinute(v.wholeValue()) : v.wholeValue(), p), p.cmp);
        }
        case FilterValue::Kind::Number:
            // A number in a time field must first be rounded to the minute, which numberView does
            // on the general path.
            if (p.type == kmcrm::kFilterTime)
                return std::nullopt;
            return compared(compare(v.numberValue(), p.number), p.cmp);
        case FilterValue::Kind::Text:
            return std::nullopt;
        }
        return std::nullopt;
    case Test::Unusable:
        break;
    }
    return std::nullopt;
}

const QString kCaseless = QStringLiteral("1");

// 1 true, 0 false, -1 when the line cannot be tested.
int testLine(const Predicate &p, const kmcrm::FilterRow &row)
{
    if (p.test == Test::Unusable)
        return -1;
    const FilterValue v = row.fieldValue(p.field);
    if (const std::optional<bool> fast = fastTest(p, v))
        return (*fast != p.negate) ? 1 : 0;
    bool r = false;
    switch (p.test) {
    case Test::Text:
        r = compared(rt::compareFixed(textView(p.type, v), p.text), p.cmp);
        break;
    case Test::Number:
        r = compared(compare(numberView(p.type, v), p.number), p.cmp);
        break;
    case Test::Contains:
        r = VQXAPI_EVALUATECONTAIN(kCaseless, p.text, textView(p.type, v)) == 1;
        break;
    case Test::Starts:
        r = VQXAPI_EVALUATESTARTWITH(kCaseless, p.text, textView(p.type, v)) == 1;
        break;
    case Test::Ends:
        r = VQXAPI_EVALUATEENDWITH(kCaseless, p.text, textView(p.type, v)) == 1;
        break;
    case Test::Unusable:
        break;
    }
    return (r != p.negate) ? 1 : 0;
}

// The lines as SQL over the profile's own table. Every form here gives exactly what testLine gives
// on a work row that holds the stored value.

using Where = store::Condition;

// The cast holds only while Cmp and the store's comparison list keep the same order.
Where::Cmp whereCmp(Cmp cmp)
{
    return static_cast<Where::Cmp>(static_cast<int>(cmp));
}

// A stored whole number (the value scaled by its places) against a scaled bound. A bound with a
// fraction lies between two whole numbers: equal never, the rest against the nearer of them.
std::optional<Where> wholeCondition(int column, Cmp cmp, const rt::Decimal &bound)
{
    if (bound.abs() > rt::Decimal(100000000000000000LL))
        return std::nullopt;
    const rt::Decimal whole = bound.truncated(0);
    if (whole == bound)
        return Where::compare(column, whereCmp(cmp), std::int64_t(whole.toLongLong()));
    const std::int64_t floor = whole.toLongLong() - (bound.sign() < 0 ? 1 : 0);
    switch (cmp) {
    case Cmp::Eq:
        // An Or without parts is met by no row.
        return Where::join(Where::Kind::Or, {});
    case Cmp::Ne:
        return Where::all();
    case Cmp::Lt:
    case Cmp::Le:
        return Where::compare(column, Where::Cmp::Le, floor);
    case Cmp::Gt:
    case Cmp::Ge:
        return Where::compare(column, Where::Cmp::Ge, floor + 1);
    }
    return std::nullopt;
}

// A time taken to the minute against a minute value m: the clocks of that minute run from m up to
// the next minute's value, so the test is a range of the stored clock.
std::optional<Where> minuteCondition(int column, Cmp cmp, const rt::Decimal &bound)
{
    if (bound.truncated(0) != bound || bound.abs() > rt::Decimal(2147483647LL))
        return std::nullopt;
    const std::int64_t m = bound.toLongLong();
    if (m > 0 && (m - 1) % kMinute != 0)
        return std::nullopt; // no clock reads as it
    // Values of 0 and below are not rounded, so each stands for itself alone and the range is one
    // wide. This is how "no time", 0, is matched exactly.
    const std::int64_t next = m > 0 ? m + kMinute : m + 1;
    const auto at = [column](Where::Cmp c, std::int64_t v) { return Where::compare(column, c, v); };
    switch (cmp) {
    case Cmp::Eq:
        return Where::join(Where::Kind::And, { at(Where::Cmp::Ge, m), at(Where::Cmp::Lt, next) });
    case Cmp::Ne:
        return Where::join(Where::Kind::Or, { at(Where::Cmp::Lt, m), at(Where::Cmp::Ge, next) });
    case Cmp::Lt:
        return at(Where::Cmp::Lt, m);
    case Cmp::Le:
        return at(Where::Cmp::Lt, next);
    case Cmp::Gt:
        return at(Where::Cmp::Ge, next);
    case Cmp::Ge:
        return at(Where::Cmp::Ge, m);
    }
    return std::nullopt;
}

// Gives nothing where the stored column cannot answer as testLine does, such as a text test on a
// number, which looks at its digits, or a flag test. TRANSLATE then marks its result as not exact.
std::optional<Where> lineCondition(const Predicate &p, const kmcrm::FilterSource &src)
{
    const bool textField = p.type == kmcrm::kFilterText && src.text;
    switch (p.test) {
    case Test::Text:
        if (!textField)
            return std::nullopt;
        return Where::compare(src.column, whereCmp(p.cmp), p.text, true);
    case Test::Contains:
    case Test::Starts:
    case Test::Ends: {
        if (!textField)
            return std::nullopt;
        const auto kind = p.test == Test::Contains ? Where::Kind::Contains
            : p.test == Test::Starts               ? Where::Kind::StartsWith
                                                   : Where::Kind::EndsWith;
        return Where::match(kind, src.column, p.text, p.negate);
    }
    case Test::Number:
        if (src.text || src.places < 0 || src.places > 8)
            return std::nullopt;
        if (p.type == kmcrm::kFilterTime && src.places == 0)
            return minuteCondition(src.column, p.cmp, p.number);
        if (p.type == kmcrm::kFilterDate || p.type == kmcrm::kFilterNumber) {
            // The bound is brought to the stored scale: with 2 places, 12.5 is compared as 1250.
            // Decimal arithmetic keeps digits beyond the column's places, and wholeCondition deals
            // with them.
            rt::Decimal scale(1);
            for (int i = 0; i < src.places; ++i)
                scale = scale * rt::Decimal(10);
            return wholeCondition(src.column, p.cmp, p.number * scale);
        }
        return std::nullopt;
    case Test::Unusable:
        break;
    }
    return std::nullopt;
}

// The statement's tokens: parentheses, line outcomes and the two operators.
enum class Tok : std::uint8_t { Open, Close, Line, And, Or };
struct Token {
    Tok kind;
    int line;
};

// Recursive descent: "and" binds more strongly than "or", parentheses group.
class StatementParser
{
public:
    StatementParser(const std::vector<Token> &tokens, std::vector<Step> &out)
        : m_tokens(tokens)
        , m_out(out)
    {
    }
    // All tokens must be used up. This refuses a surplus closing parenthesis and two lines with no
    // operator between them; an operator after the last line already fails in operand.
    bool parse() { return orTerm() && m_at == m_tokens.size(); }

private:
    bool orTerm()
    {
        if (!andTerm())
            return false;
        while (peek(Tok::Or)) {
            ++m_at;
            if (!andTerm())
                return false;
            m_out.push_back({ Op::Or, 0 });
        }
        return true;
    }
    bool andTerm()
    {
        if (!operand())
            return false;
        while (peek(Tok::And)) {
            ++m_at;
            if (!operand())
                return false;
            m_out.push_back({ Op::And, 0 });
        }
        return true;
    }
    bool operand()
    {
        if (m_at >= m_tokens.size())
            return false;
        const Token t = m_tokens[m_at++];
        if (t.kind == Tok::Line) {
            m_out.push_back({ Op::Line, t.line });
            return true;
        }
        // Depth counts the parentheses open at the moment, not those in the whole statement,
        // because it is lowered again at the matching close.
        if (t.kind != Tok::Open || ++m_depth > kMaxDepth || !orTerm() || !peek(Tok::Close))
            return false;
        ++m_at;
        --m_depth;
        return true;
    }
    bool peek(Tok kind) const { return m_at < m_tokens.size() && m_tokens[m_at].kind == kind; }

    // Deep enough for any statement a user writes; a stored one nested deeper is refused rather than
    // allowed to exhaust the stack.
    static constexpr int kMaxDepth = 1000;
    const std::vector<Token> &m_tokens;
    std::vector<Step> &m_out;
    std::size_t m_at = 0;
    int m_depth = 0;
};

bool tokenize(const std::vector<CSAVEDFILTER::FilterLine> &lines, std::vector<Token> &tokens)
{
    const auto parens = [&tokens](const QString &text, QChar paren, Tok kind) {
        for (const QChar c : text) {
            if (c == paren)
                tokens.push_back({ kind, 0 });
            else if (c != u' ')
                return false;
        }
        return true;
    };
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const CSAVEDFILTER::FilterLine &line = lines[i];
        if (!parens(line.PAREN_LEFT.str(), u'(', Tok::Open))
            return false;
        tokens.push_back({ Tok::Line, static_cast<int>(i) });
        if (!parens(line.PAREN_RIGHT.str(), u')', Tok::Close))
            return false;
        const QString logic = line.LOGIC_SYMBOL.str().trimmed();
        // No token is added for an empty operator; whether one was needed there is for the parser
        // to find out.
        if (logic.isEmpty())
            continue;
        if (logic.compare(QLatin1String("and"), Qt::CaseInsensitive) == 0)
            tokens.push_back({ Tok::And, 0 });
        else if (logic.compare(QLatin1String("or"), Qt::CaseInsensitive) == 0)
            tokens.push_back({ Tok::Or, 0 });
        else
            return false;
    }
    return true;
}

} // namespace

// The compiled form of FILTERQ. predicates runs parallel to it by index, and stack is kept here so
// that its memory is used again from row to row. A new Program has statementOk false, so a filter
// without loaded lines is unusable.
struct CSAVEDFILTER::Program {
    bool statementOk = false;
    std::vector<Step> steps;
    bool linesCompiled = false;
    std::vector<Predicate> predicates;
    std::vector<std::uint8_t> stack;
};

CSAVEDFILTER::CSAVEDFILTER(abc::Context &context)
    : BizObject(context)
    , m_program(std::make_unique<Program>())
{
}

CSAVEDFILTER::~CSAVEDFILTER() = default;

// Keeps a pointer to `system`, which must outlive this object. Without INIT, EVALUATE and
// TRANSLATE take the user from GV_CSYSTEM.
std::int16_t CSAVEDFILTER::INIT(CVQXSYSTEM &system)
{
    SYSOBJ = &system;
    return openTable(Access_A_KM_FILTERS(context())) ? 0 : 1;
}

// Case and trailing blanks do not matter. An unknown name gives 0, which compileLine treats as
// unusable.
std::int16_t CSAVEDFILTER::RELATIONCODE(const QString &name)
{
    const QString wanted = rt::clip(name);
    for (const kmcrm::FilterRelation &r : RELATIONQ) {
        if (wanted.compare(QLatin1String(r.NAME), Qt::CaseInsensitive) == 0)
            return r.NO;
    }
    return 0;
}

QString CSAVEDFILTER::RELATIONTEXT(std::int16_t code)
{
    for (const kmcrm::FilterRelation &r : RELATIONQ) {
        if (r.NO == code)
            return QLatin1String(r.NAME);
    }
    return {};
}

// Returns 0 when the value may be used. The relation matters for text fields alone; a number field
// needs a numeric value, a date or time may also be blank, and a flag takes no value at all.
std::int16_t CSAVEDFILTER::CHECKVALUE(std::int16_t fieldType, std::int16_t relation, const QString &value)
{
    const bool blank = rt::clip(value).isEmpty();
    const bool numeric = kmcrm::filterNumber(value).has_value();
    switch (fieldType) {
    case kmcrm::kFilterText:
        return relation == 20 || relation == 21 ? 3 : 0;
    case kmcrm::kFilterNumber:
        return numeric ? 0 : 1;
    case kmcrm::kFilterDate:
    case kmcrm::kFilterTime:
        return blank || numeric ? 0 : 1;
    case kmcrm::kFilterFlag:
        return blank ? 0 : 2;
    default:
        return 0;
    }
}

QString CSAVEDFILTER::VALUEERRORTEXT(std::int16_t code)
{
    switch (code) {
    case 1:
        return QStringLiteral("Non numeric value. Enter numeric value in condition field.");
    case 2:
        return QStringLiteral("Condition value does no required for flag.");
    default:
        return {};
    }
}

void CSAVEDFILTER::LOADLINES(const QString &filterOid)
{
    std::vector<FilterLine> lines;
    abc::FileManager &file = Access_A_KM_FILTERS(context());
    if (openTable(file)) {
        KM_FILTERS_Record &rec = A_KM_FILTERS_RECORD(context());
        // The buffer is cleared before the key fields are set, since clearing afterwards would
        // wipe the starting position. The loop then reads on from there until the filter's id
        // changes.
        file.clearBuffer();
        rec.SOID = filterOid;
        rec.SEQ = 0;
        file.setFrom(file.info().keyIndex("PK_SOID"));
        while (file.next().ok() && kmcrm::sameKey(rec.SOID, filterOid)) {
            FilterLine line;
            line.SEQ = rec.SEQ;
            line.FILTER_FIELD = rec.FILTER_FIELD;
            line.RELATION_NO = rec.RELATION_NO;
            line.CONDITION_STR = rec.CONDITION_STR;
            line.PAREN_LEFT = rec.PAREN_LEFT;
            line.PAREN_RIGHT = rec.PAREN_RIGHT;
            line.CASE_SENSITIVE = rec.CASE_SENSITIVE;
            line.IGNORE_PUNCTUATION = rec.IGNORE_PUNCTUATION;
            line.LOGIC_SYMBOL = rec.LOGIC_SYMBOL;
            lines.push_back(line);
        }
    }
    // Also reached when the table cannot be opened: the filter then has no lines and is unusable,
    // instead of keeping those of the filter loaded before.
    setLines(std::move(lines));
}

// Resets the outcomes left from earlier rows and drops the whole compiled Program, predicates
// included.
void CSAVEDFILTER::setLines(std::vector<FilterLine> lines)
{
    FILTERQ = std::move(lines);
    for (FilterLine &line : FILTERQ)
        line.LINE_RESULT = 0;
    compileStatement();
}

void CSAVEDFILTER::compileStatement()
{
    m_program = std::make_unique<Program>();
    std::vector<Token> tokens;
    if (tokenize(FILTERQ, tokens))
        m_program->statementOk = StatementParser(tokens, m_program->steps).parse();
    if (!m_program->statementOk)
        m_program->steps.clear();
    // Each line pushes one outcome and each operator removes one, so the stack cannot grow beyond
    // the number of lines.
    m_program->stack.reserve(FILTERQ.size());
}

// Runs once per set of lines, with the field types of the first row provider given. A provider
// with other field types needs the lines set again first.
void CSAVEDFILTER::compileLines(const kmcrm::FilterRow &row)
{
    m_program->predicates.clear();
    m_program->predicates.reserve(FILTERQ.size());
    for (const FilterLine &line : FILTERQ)
        m_program->predicates.push_back(compileLine(line, row.fieldType(fieldNumber(line.FILTER_FIELD.str()))));
    for (Predicate &p : m_program->predicates)
        prepareFastPath(p);
    m_program->linesCompiled = true;
}

// Compares the totals only. A closing parenthesis on one line and an opening one on the next pass
// here, but the parser refuses them.
std::int16_t CSAVEDFILTER::PARENSUNEQUAL() const
{
    int left = 0;
    int right = 0;
    for (const FilterLine &line : FILTERQ) {
        left += line.PAREN_LEFT.str().size();
        right += line.PAREN_RIGHT.str().size();
    }
    return left != right ? 1 : 0;
}

// Requires an operator on every line but the last and none on the last. The words themselves are
// checked by tokenize.
std::int16_t CSAVEDFILTER::ANDORERROR() const
{
    if (FILTERQ.empty())
        return 0;
    if (!FILTERQ.back().LOGIC_SYMBOL.str().isEmpty())
        return 1;
    for (std::size_t i = 0; i + 1 < FILTERQ.size(); ++i) {
        if (FILTERQ[i].LOGIC_SYMBOL.str().isEmpty())
            return 1;
    }
    return 0;
}

// Shows a message for the first problem found and then stops, so the user sees one at a time.
std::int16_t CSAVEDFILTER::CHECKSTATEMENT() const
{
    if (PARENSUNEQUAL() == 1) {
        rt::message(QStringLiteral("Unequal number of parenthesis."), rt::kInformationWindow, rt::Icon::Information);
        return 1;
    }
    if (ANDORERROR() == 1) {
        rt::message(QStringLiteral("And/Or operator error."), rt::kInformationWindow, rt::Icon::Information);
        return 1;
    }
    return 0;
}

// Writes one line as text, apart from the compiled tests: EVALUATE does not use it. Relation 10 on
// a number field with value 5 gives "RET_STR  < 5", while other types get the value in quotes. For
// an unknown relation it returns 1 and leaves `expression` as it was.
std::int16_t CSAVEDFILTER::BUILDEXPRESSION(
    std::int16_t relation, std::int16_t fieldType, const QString &value, QString &expression)
{
    const QString v = rt::clip(value);
    const QString lhs = QStringLiteral("ret_str ");
    const bool numeric = isNumericType(fieldType);
    const bool dateOrTime = fieldType == kmcrm::kFilterDate || fieldType == kmcrm::kFilterTime;
    const auto function = [&v](const char *name, const char *outcome) -> QString {
        return QLatin1String(name) + QStringLiteral("('1', '") + v + QStringLiteral("', ret_str) = ")
            + QLatin1String(outcome);
    };
    QString work;
    if (const auto cmp = comparisonOf(relation)) {
        static const char *const kOperators[] = { " = ", " <> ", " < ", " <= ", " > ", " >= " };
        const QString op = QLatin1String(kOperators[static_cast<int>(*cmp)]);
        work = numeric ? QString(lhs + op + v) : QString(lhs + op + u'\'' + v + u'\'');
    } else {
        switch (relation) {
        case 20:
            work = lhs + (dateOrTime ? QStringLiteral(" = 0") : QStringLiteral(" = ''"));
            break;
        case 21:
            work = lhs + (dateOrTime ? QStringLiteral(" <> 0") : QStringLiteral(" <> ''"));
            break;
        case 31:
            work = function("EvaluateContain", "1");
            break;
        case 32:
            work = function("EvaluateContain", "0");
            break;
        case 33:
            work = function("EvaluateStartWith", "1");
            break;
        case 34:
            work = function("EvaluateStartWith", "0");
            break;
        case 35:
            work = function("EvaluateEndWith", "1");
            break;
        case 36:
            work = function("EvaluateEndWith", "0");
            break;
        case 50:
            work = QStringLiteral("ret_str = 1");
            break;
        case 51:
            work = QStringLiteral("ret_str = 0");
            break;
        default:
            break;
        }
    }
    // Cut to 100 before the change to upper case, so the limit applies to the text as it was
    // built.
    work = rt::clip(rt::cutToWidth(work, 100));
    if (work.isEmpty())
        return 1;
    expression = work.toUpper();
    return 0;
}

std::int16_t CSAVEDFILTER::EVALUATE(const kmcrm::FilterRow &row)
{
    const CVQXSYSTEM &system = SYSOBJ ? *SYSOBJ : GV_CSYSTEM;
    // Decided before any line is looked at, so another user's private row is dropped even when the
    // filter itself is unusable.
    if (row.rowPrivate() == 1 && !rt::equalsFixed(row.rowEnteredBy(), system.UP.USERID.str()))
        return kmcrm::kFilterDrop;

    Program &program = *m_program;
    if (!program.linesCompiled)
        compileLines(row);
    // All lines are tested, even when the first already settles the result, because one untestable
    // line makes the filter unusable whatever the others give.
    for (std::size_t i = 0; i < FILTERQ.size(); ++i) {
        const int r = testLine(program.predicates[i], row);
        if (r < 0)
            return kmcrm::kFilterUnusable;
        FILTERQ[i].LINE_RESULT = static_cast<std::uint8_t>(r);
    }
    // This also covers a filter without lines, which has no valid statement. Past this point the
    // steps are known to leave exactly one value, so the stack needs no checks.
    if (!program.statementOk)
        return kmcrm::kFilterUnusable;

    std::vector<std::uint8_t> &stack = program.stack;
    stack.clear();
    for (const Step &s : program.steps) {
        switch (s.op) {
        case Op::Line:
            stack.push_back(FILTERQ[static_cast<std::size_t>(s.line)].LINE_RESULT);
            break;
        case Op::And:
        case Op::Or: {
            const std::uint8_t b = stack.back();
            stack.pop_back();
            // Outcomes are 0 or 1, so the bitwise operators give the logical result.
            stack.back() = s.op == Op::And ? (stack.back() & b) : (stack.back() | b);
            break;
        }
        }
    }
    return stack.back() == 1 ? kmcrm::kFilterKeep : kmcrm::kFilterDrop;
}

// Gives nothing when the statement is invalid or a line cannot be tested, the cases in which
// EVALUATE answers unusable.
std::optional<CSAVEDFILTER::Translation> CSAVEDFILTER::TRANSLATE(const kmcrm::FilterRow &row)
{
    Program &program = *m_program;
    if (!program.statementOk)
        return std::nullopt;
    if (!program.linesCompiled)
        compileLines(row);
    Translation out;
    std::vector<Where> lines;
    lines.reserve(FILTERQ.size());
    for (const Predicate &p : program.predicates) {
        if (p.test == Test::Unusable)
            return std::nullopt;
        std::optional<Where> w;
        if (const auto src = row.fieldSource(p.field))
            w = lineCondition(p, *src);
        // A line without a condition is replaced by one that all rows meet. And and Or can only
        // widen with it, so the result still takes in every row the filter keeps, but may let in
        // others that EVALUATE would drop.
        if (!w)
            out.exact = false;
        lines.push_back(w ? std::move(*w) : Where::all());
    }
    // The postfix statement back into a tree; runs of one operator become one list.
    std::vector<Where> stack;
    for (const Step &s : program.steps) {
        if (s.op == Op::Line) {
            stack.push_back(lines[static_cast<std::size_t>(s.line)]);
            continue;
        }
        const auto kind = s.op == Op::And ? Where::Kind::And : Where::Kind::Or;
        // The right operand lies on top, so it is taken first; `a` and `b` then keep the order of
        // the statement.
        Where b = std::move(stack.back());
        stack.pop_back();
        Where a = std::move(stack.back());
        stack.pop_back();
        std::vector<Where> parts;
        for (Where *w : { &a, &b }) {
            // "A and B and C" becomes one And of three parts instead of nested pairs. An Or
            // without parts adds nothing when merged into another Or, which is right, as it is met
            // by no row.
            if (w->kind == kind)
                for (Where &part : w->parts)
                    parts.push_back(std::move(part));
            else
                parts.push_back(std::move(*w));
        }
        stack.push_back(Where::join(kind, std::move(parts)));
    }
    if (stack.size() != 1)
        return std::nullopt;
    const CVQXSYSTEM &system = SYSOBJ ? *SYSOBJ : GV_CSYSTEM;
    // The private-row rule joins the whole statement from outside, as EVALUATE applies it before
    // the lines; put inside, an "or" could let private rows through.
    out.where = Where::join(
        Where::Kind::And, { row.visibleRows(rt::clip(system.UP.USERID.str())), std::move(stack.back()) });
    return out;
}

#pragma once

// The write steps of Access:STCITEM: every stock line that is added, changed or deleted moves the
// running stock quantity of its product (PRO:SYSTEM7), in the line's own transaction.

#include "data/dictionary/tables/product.h"
#include "platform/rt/decimal.h"
#include "platform/store/error.h"

#include <QString>

#include <functional>
#include <vector>

namespace abc
{
class Context;
struct TableInfo;
}

namespace kmdata
{

// The write steps of a line table whose every line moves one figure of its product by what it
// counts: each add counts the line, each change takes the stored line back (from its own product)
// and counts the new one, each delete takes the stored line back, all inside the line's own
// transaction, each move one statement (x = x + delta) that no other writer can come between. A
// product that does not exist changes nothing; one that cannot be written, or whose figure (`name`
// in the message) would leave its digits, fails the line's write.
struct ProductFigureSteps {
    const char *field; // one of a product's DECIMAL(13,4) quantity figures ("SYSTEM7")
    QString name;
    std::function<QString(const void *line)> product;
    std::function<rt::Decimal(const void *line)> count;
};
void installProductFigureSteps(const abc::TableInfo &lines, const ProductFigureSteps &steps);

// While one lives for a context, the figures its lines' writes move are summed per product and
// figure and moved by write(): one statement per product instead of one per line, for a unit that
// writes many lines of few products. For a unit that is taken back whole on any error: a figure that
// cannot move fails write() (and so the unit), no longer the line. Moves not written when it ends
// are dropped with the unit they belonged to.
class ProductFiguresTogether
{
public:
    explicit ProductFiguresTogether(abc::Context &ctx);
    ~ProductFiguresTogether();
    ProductFiguresTogether(const ProductFiguresTogether &) = delete;
    ProductFiguresTogether &operator=(const ProductFiguresTogether &) = delete;

    // The moves written, one statement a product and figure; on error `failedProduct` (when given)
    // names the product whose figure could not take its move.
    store::Error write(QString *failedProduct = nullptr);
    // Adds `delta` to the move of `code`'s figure that `steps` names (the line steps' own use).
    void add(const QString &code, const rt::Decimal &delta, const ProductFigureSteps &steps);
    // The one that lives for `ctx`, innermost first; null when none does.
    static ProductFiguresTogether *of(const abc::Context &ctx);

private:
    struct Pending {
        QString code;
        ProductFigureSteps steps;
        rt::Decimal delta;
    };
    abc::Context &m_ctx;
    ProductFiguresTogether *m_outer;
    std::vector<Pending> m_pending;
};

// A stock line's direction letter: a posted line ("Y") keeps its own, any other line takes the third
// character of its document's code. The running quantity reads the line's own letter, so a line
// written unposted must carry its document's letter as well for the two to agree.
QString stockLineDirection(const QString &posted, const QString &ownLetter, const QString &documentCode);

// Whether a direction letter moves stock in: "I" only; any other letter, blank included, moves it out.
bool movesStockIn(const QString &letter);
// movesStockIn of the line's stockLineDirection, without making the letter (a report asks it of
// every line it sums).
bool stockLineMovesIn(const QString &posted, const QString &ownLetter, const QString &documentCode);

// A stock transaction code's direction: its third character "I" in, "O" out, anything else none.
// Quantities count every code but "I" as out (movesStockIn); the direction is what the user sees.
enum class StockDirection { In, Out, Unknown };
StockDirection stockCodeDirection(const QString &code);
// "Stock In", "Stock Out" or "Unknown".
QString stockDirectionText(StockDirection direction);

// Registers the steps with STCITEM's file manager. The data library does this when it is loaded;
// calling it again changes nothing.
void installStockQuantitySteps();

} // namespace kmdata

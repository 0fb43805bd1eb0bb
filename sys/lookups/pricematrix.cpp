/*
 * Shows a product's selling prices as a grid of buttons and returns the clicked one as a double.
 * PRICEMATRIX fetches the product into the PRODUCT buffer, has loadBreaks get the tier prices, and
 * runs the window, whose Init reads the base prices and costs straight from that same buffer. The
 * fetch must therefore come first, and the buffer must keep that product until Init has built the
 * grid. The tier loader is shared by the whole process behind a mutex.
 */
#include "sys/lookups/pricematrix.h"

#include "data/checkopen.h"
#include "data/dictionary/tables/product.h"
#include "data/kmdata.h"
#include "platform/abc/context.h"
#include "platform/abc/filemanager.h"
#include "platform/rt/messages.h"
#include "platform/rt/picture.h"
#include "platform/rt/text.h"
#include "platform/ui/context.h"
#include "platform/ui/requests.h"
#include "platform/ui/window.h"
#include "sys/records.h"

#include <QAbstractButton>
#include <QBoxLayout>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

#include <mutex>

namespace
{

std::mutex g_loaderLock;
PriceBreakLoader g_loader;

const QString kPricePicture = QStringLiteral("@n_10.2");

// Copies the loader under the lock and calls the copy after releasing it. A slow loader then
// blocks nobody, and one that calls setPriceBreakLoader itself does not deadlock on the
// non-recursive mutex.
PriceBreaks loadBreaks(abc::Context &db, const QString &product)
{
    PriceBreakLoader loader;
    {
        std::lock_guard<std::mutex> lock(g_loaderLock);
        loader = g_loader;
    }
    return loader ? loader(db, product) : PriceBreaks {};
}

class PriceMatrixWindow : public ui::WindowManager
{
public:
    PriceMatrixWindow(ui::WindowContext &context, const PriceBreaks &breaks)
        : WindowManager(context, QStringLiteral("PriceMatrix"))
        , m_breaks(breaks)
    {
    }

    bool picked() const { return m_picked; }
    const rt::Decimal &price() const { return m_price; }

    rt::Level Init() override
    {
        setTitle(QStringLiteral("Price Matrix"));
        const auto &pro = kmdata::PRODUCT_RECORD(kmsys::records(context()));
        auto *group = new QGroupBox(QStringLiteral("Selling Price:"), window());
        group->setObjectName(QStringLiteral("GROUP1"));
        auto *grid = new QGridLayout(group);
        for (int c = 0; c < 5; ++c) {
            auto *head = new QLabel(
                c == 0 ? QStringLiteral("Over 0") : kmsys::priceBreakHead(m_breaks.quantity[size_t(c - 1)]), group);
            head->setObjectName(QStringLiteral("STRINGOVER%1").arg(c));
            grid->addWidget(head, 0, c + 1);
        }
        for (int r = 0; r < 5; ++r) {
            grid->addWidget(new QLabel(QStringLiteral("#%1").arg(r + 1), group), r + 1, 0);
            for (int c = 0; c < 5; ++c) {
                // Column 0 is the product's own price for the level, columns 1 to 4 are tiers A to
                // D. With r = 2 and c = 3 the button is BTNSELLPRICE34 and shows price[2][2],
                // level 3 of tier C.
                const rt::Decimal value
                    = c == 0 ? pro.PRICE[size_t(r)].value() : m_breaks.price[size_t(c - 1)][size_t(r)];
                const QString name = QStringLiteral("BTNSELLPRICE%1%2").arg(r + 1).arg(c + 1);
                auto *button = new QPushButton(rt::FORMAT(value, kPricePicture).trimmed(), group);
                button->setObjectName(name);
                // A push button in a QDialog is auto-default, so Enter could otherwise click a
                // price.
                button->setAutoDefault(false);
                // The stored value goes back, not the text the button shows.
                watch(button, [this, value] {
                    m_price = value;
                    m_picked = true;
                    post(ui::RequestCompleted);
                });
                grid->addWidget(button, r + 1, c + 1);
            }
        }
        layout()->addWidget(group);
        auto *info = new QGridLayout;
        info->addWidget(new QLabel(QStringLiteral("Last purchased price:"), window()), 0, 0);
        auto *last = new QLabel(rt::FORMAT(pro.COST_LAST.value(), kPricePicture).trimmed(), window());
        last->setObjectName(QStringLiteral("PRO:COST_LAST"));
        info->addWidget(last, 0, 1);
        info->addWidget(new QLabel(QStringLiteral("(Click on price to select price)"), window()), 0, 2);
        info->addWidget(new QLabel(QStringLiteral("Average cost:"), window()), 1, 0);
        auto *average = new QLabel(rt::FORMAT(pro.FRCOST_AVE.value(), kPricePicture).trimmed(), window());
        average->setObjectName(QStringLiteral("PRO:FRCOST_AVE"));
        info->addWidget(average, 1, 1);
        layout()->addLayout(info);
        auto *row = new QHBoxLayout;
        row->addStretch();
        // Posts the cancel without setting m_picked, so PRICEMATRIX returns 1.
        addButton(
            QStringLiteral("Close"), QStringLiteral("Exit without selecting price"),
            [this] { post(ui::RequestCancelled); }, row);
        layout()->addLayout(row);
        return rt::Level::Benign;
    }

private:
    PriceBreaks m_breaks;
    rt::Decimal m_price;
    // Kept apart from m_price because a price of zero can be picked too.
    bool m_picked = false;
};

} // namespace

void setPriceBreakLoader(PriceBreakLoader loader)
{
    std::lock_guard<std::mutex> lock(g_loaderLock);
    // Takes effect at the next loadBreaks; a window already open works on its own copy of the
    // tiers.
    g_loader = std::move(loader);
}

namespace kmsys
{
QString priceBreakHead(const rt::Decimal &quantity)
{
    if (quantity.isZero())
        return QString();
    return QStringLiteral("> ") + rt::FORMAT(quantity, kPricePicture).trimmed();
}
} // namespace kmsys

std::int16_t PRICEMATRIX(ui::WindowContext &context, const QString &productCode, double &price)
{
    abc::Context &db = kmsys::records(context);
    abc::FileManager &products = kmdata::Access_PRODUCT(db);
    auto &pro = kmdata::PRODUCT_RECORD(db);
    bool found = false;
    // A blank code is not looked up at all; it ends in the same message as a file that does not
    // open or a code that is not found.
    if (!rt::clip(productCode).isEmpty() && GV_CHKOPEN.OPENFILE(products).ok()) {
        pro.PROD_CODE = productCode;
        found = products.fetch("PROD_CODE_KEY").ok();
    }
    if (!found) {
        // Drops the code just typed into the buffer, so no half-filled product stays behind for
        // later readers.
        products.clearBuffer();
        rt::message(
            QStringLiteral("No product code or invalid product code."), rt::kInformationWindow, rt::Icon::Exclamation);
        return 1;
    }
    // The loader runs between the fetch and Init on the same `db`: if it refilled the PRODUCT
    // buffer, the base column and the costs would come from another record.
    PriceMatrixWindow window(context, loadBreaks(db, productCode));
    window.run();
    if (!window.picked())
        return 1;
    price = window.price().toDouble();
    return 0;
}

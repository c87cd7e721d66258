#pragma once
// The shop: the coin balance and two tabs, items (bought as often as the player likes) and looks
// (colour themes and fal-card frames, bought once and then selected). It only presents: buying
// goes through the store and Economy, and after every purchase or selection, every change of the
// inventory and every size change the screen is built again whole. The open tab and the toast on
// display outlive those rebuilds.

#include <QPointer>
#include <QString>

#include <optional>
#include <vector>

#include "app/shell.h"
#include "screens/screen_toast.h"
#include "store/catalogue.h"

namespace tilvana {

class Button;
class IconButton;
class Label;
class Panel;
class ScrollList;
class Toast;

class ShopScreen : public Screen {
    Q_OBJECT

public:
    enum class Tab { ITEMS, LOOKS };
    static constexpr int TOAST_MS = 1600;

    explicit ShopScreen(Services& s);

    void start() override;
    void relayout() override;
    // Back from a shop opened on the fal screen goes to the fal screen.
    bool on_back() override;
    ScreenId back_target() const { return _back_to; }

    Tab tab() const { return _tab; }

    // One row of the open tab, as the last build made it.
    struct Row {
        ShopKind kind;
        QString id;
        Panel* card = nullptr;
        Label* name = nullptr;
        Label* owned = nullptr;  // items only, and only when some are held
        IconButton* button = nullptr;
        Widget* swatch = nullptr;  // looks only: the look's colours
        QRectF icon_box{};         // where the icon or the swatch stands on the card
    };
    const std::vector<Row>& rows() const { return _rows; }
    const Row* row(ShopKind kind, const QString& id) const;
    Label* balance() const { return _balance; }
    Button* tab_button(Tab tab) const { return tab == Tab::ITEMS ? _tab_items : _tab_looks; }
    Label* hint() const { return _hint; }
    ScrollList* list() const { return _list; }
    Button* back_button() const { return _back; }
    Toast* toast() const { return _toast; }

private:
    void build();
    void rebuild();
    void open_tab(Tab tab);
    void add_row(qreal& y, Row row, const QString& icon, const QString& name, const QString& desc,
                 const QString& owned, const QString& button_text, bool coin, QColor button_bg,
                 bool enabled, std::function<void()> press);
    void press_item(Item which);
    // The press on a theme's or a frame's button: nothing for the active one, else selects an
    // owned one or buys it, and rebuilds. A refused purchase shows the toast.
    void press_look(ShopKind kind, const QString& id);
    void show_toast(const QString& text, QColor color);
    void add_swatch(Row& row, ShopKind kind, const QString& id);

    ScreenId back_to() const;

    Tab _tab = Tab::ITEMS;
    ScreenId _back_to = ScreenId::menu;
    // The look whose button asks "Sure?" after a first tap; a second tap buys it.
    std::optional<Row> _confirming;
    QPointer<Toast> _toast;

    std::vector<Row> _rows;
    Label* _balance = nullptr;
    Button* _tab_items = nullptr;
    Button* _tab_looks = nullptr;
    Label* _hint = nullptr;
    ScrollList* _list = nullptr;
    Button* _back = nullptr;
    int _fs = 15;
};

}  // namespace tilvana

// The kit's numbers: themes, shading, board geometry, font fitting, and the geometry and looks of
// tiles, titles, icon buttons, icons, labels, blobs and bursts.
#include <QFontDatabase>
#include <QGraphicsScene>
#include <QPixmapCache>
#include <QPointer>
#include <QResource>
#include <QSequentialAnimationGroup>
#include <QVariantAnimation>

#include <cmath>

#include "ui_fixture.h"
#include "support/resident_pages.h"
#include "core/board.h"
#include "support/manual_motion.h"

namespace tilvana {
namespace {

// Colours built through floating point may land one step off in a channel.
::testing::AssertionResult near(QColor actual, QColor expected) {
    // The largest difference over the four channels decides, alpha included: 111 against 112
    // passes, 111 against 113 does not.
    const int d = std::max({std::abs(actual.red() - expected.red()),
                            std::abs(actual.green() - expected.green()),
                            std::abs(actual.blue() - expected.blue()),
                            std::abs(actual.alpha() - expected.alpha())});
    if (d <= 1) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.name(QColor::HexArgb).toStdString() << " vs "
                                         << expected.name(QColor::HexArgb).toStdString();
}

using UiKit = UiFixture;

TEST_F(UiKit, BoardMetricsFollowTheWindow) {
    struct Case {
        QSizeF vp;
        qreal tile, x0, top_h, bottom_h, w, h;
    };
    // The first row, worked through: the bands take 198.4 and 204.8 of 1280, leaving 876.8. Seven
    // rows with six gaps of 8 give (876.8 - 48) / 7 = 118.4, so tiles of 118. Five columns are
    // then 5 * 118 + 4 * 8 = 622 wide, and x0 is (720 - 622) / 2 = 49. In the last row the width
    // decides: (720 - 32 - 32) / 5 = 131.2, so 131.
    const Case cases[] = {
        {{720, 1280}, 118, 49, 198.4, 204.8, 622, 874},   // bound by height
        {{360, 640}, 43, 56.5, 140, 150, 247, 349},       // both bands at their minimum
        {{720, 1600}, 131, 16.5, 215, 225, 687, 965},     // bound by width, bands at their maximum
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.vp.width() << "x" << c.vp.height());
        ui.set_vp(c.vp);
        const BoardMetrics m = ui.board_metrics();
        EXPECT_DOUBLE_EQ(m.tile, c.tile);
        EXPECT_DOUBLE_EQ(m.gap, 8);
        EXPECT_DOUBLE_EQ(m.x0, c.x0);
        // The board starts right where the top band ends.
        EXPECT_NEAR(m.top, c.top_h, 1e-9);
        EXPECT_NEAR(m.top_h, c.top_h, 1e-9);
        EXPECT_NEAR(m.bottom_h, c.bottom_h, 1e-9);
        EXPECT_DOUBLE_EQ(m.w, c.w);
        EXPECT_DOUBLE_EQ(m.h, c.h);
        // The board stays between the two bands and keeps its margin at the sides.
        EXPECT_LE(m.top + m.h + m.bottom_h, c.vp.height() + 1e-9);
        // 16 is the least margin at either side. The tallest window comes closest to it, with
        // 16.5.
        EXPECT_GE(m.x0, 16);
    }
}

TEST_F(UiKit, FitFontSizeShrinksToTheWidthButNotBelowEleven) {
    const QString word = QStringLiteral("Tilvana");
    struct Case {
        QString text;
        qreal max_width;
        int start, expected;
    };
    // The width is measured with the kit's own fonts, so the table does not depend on exact glyph
    // sizes: a room as wide as the word at 25 gives 25, and a hundredth less gives 24.
    const Case cases[] = {
        {word, 10000, 40, 40},                          // fits at the start size
        {word, ui.text_width(word, 25), 40, 25},        // the largest size that fits
        {word, ui.text_width(word, 25) - 0.01, 40, 24},
        {QStringLiteral("a text far too long for the room"), 5, 40, 11},  // never fits
        // A start under the readable floor is raised to it, whether the text fits or not.
        {QStringLiteral("a text far too long for the room"), 5, 10, 11},
        {word, 10000, 9, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.text.toStdString() << " in " << c.max_width);
        EXPECT_EQ(ui.fit_font_size(c.text, c.max_width, c.start), c.expected);
    }
}

TEST_F(UiKit, EllipsisCutsTheHeadAndKeepsTheTailWhenTheTextIsTooWide) {
    const QString ellipsis(QChar(0x2026));
    const QString head = QStringLiteral("m_") + QStringLiteral("unknownmission").repeated(8);
    const QString tail = QStringLiteral("  (12/30)");
    // `head` is the part that may be shortened and `tail` the count behind it. `keeps_tail` is
    // false where the tail alone is too wide for the room, or where there is none.
    struct Case {
        QString head, tail;
        qreal room;
        bool keeps_tail;  // else the whole text is cut at its end
    };
    const Case cases[] = {
        {head, tail, 200, true},
        {QStringLiteral("a description of very many words ").repeated(4), tail, 200, true},
        {head, QStringLiteral("  (999999999999998/999999999999999)"), 120, false},
        {head, QString(), 150, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.head.toStdString() << " in " << c.room);
        // Made without a parent, so the test owns the label and has to delete it.
        std::unique_ptr<Label> l(ui.label(c.head + c.tail, 11));
        l->set_size({c.room, 40});
        l->set_wrap(true);
        // The text has to be too wide to begin with. If it fitted, eliding would leave it alone
        // and the checks below would prove nothing.
        ASSERT_FALSE(l->text_fits());
        ui.elide_to_fit(l.get(), c.room, c.head, c.tail);
        EXPECT_TRUE(l->text_fits()) << l->text().toStdString();
        // Eliding turns wrapping off: the shortened text is meant for one line.
        EXPECT_FALSE(l->wrap());
        EXPECT_TRUE(l->text().contains(ellipsis));
        // However much is cut, the first four characters of the head survive.
        EXPECT_TRUE(l->text().startsWith(c.head.left(4)));
        if (c.keeps_tail) {
            // The ellipsis stands directly before the tail, so the cut was made in the head and
            // the count is whole.
            EXPECT_TRUE(l->text().endsWith(ellipsis + c.tail)) << l->text().toStdString();
        }
    }
    // A text that fits is not touched.
    std::unique_ptr<Label> short_one(ui.label(QStringLiteral("Make 30 merges  (12/30)"), 11));
    short_one->set_size({300, 40});
    ui.elide_to_fit(short_one.get(), 300, QStringLiteral("Make 30 merges"), tail);
    EXPECT_EQ(short_one->text(), QStringLiteral("Make 30 merges  (12/30)"));
}

TEST_F(UiKit, ShadingMovesChannelsTowardWhiteOrBlackAndKeepsAlpha) {
    struct Case {
        QColor in;
        qreal f;
        bool lighten;
        QColor out;
    };
    // Lightening moves a channel the fraction f of its way to 255: 0x4f is 79, and 79 + 176 * 0.18
    // = 110.7, so 111. Darkening multiplies by 1 - f: 58 * 0.8 = 46.4, so 46. An f of 0 changes
    // nothing and an f of 1 gives white or black. An alpha of 100 or 30 comes through unchanged.
    const Case cases[] = {
        {QColor(0x4f8cf0), 0.18, true, QColor(111, 161, 243)},
        {QColor(0x3a3f4d), 0.2, false, QColor(46, 50, 62)},
        {QColor(0x272c3d), 0, true, QColor(0x272c3d)},
        {QColor(0x272c3d), 1, true, QColor(255, 255, 255)},
        {QColor(0x272c3d), 1, false, QColor(0, 0, 0)},
        {QColor(0, 0, 0, 100), 0.5, true, QColor(128, 128, 128, 100)},
        {QColor(200, 100, 50, 30), 0.5, false, QColor(100, 50, 25, 30)},
    };
    for (const Case& c : cases) {
        const QColor got = c.lighten ? UI::lighten(c.in, c.f) : UI::darken(c.in, c.f);
        EXPECT_TRUE(near(got, c.out)) << c.in.name().toStdString() << " f " << c.f;
    }
}

TEST_F(UiKit, TheThemeShownFollowsTheActiveThemeAndFallsBackToTheFirst) {
    // Pairs the id put into the store with the palette that must be shown. An unknown id and an
    // empty one both expect the first palette.
    std::vector<std::pair<QString, ColourTheme>> cases;
    for (const ColourTheme& t : catalogue::THEMES) cases.emplace_back(t.id.toString(), t);
    cases.emplace_back(QStringLiteral("no-such-theme"), catalogue::THEMES[0]);
    cases.emplace_back(QString(), catalogue::THEMES[0]);
    QStringList backgrounds;
    for (const auto& [active, palette] : cases) {
        SCOPED_TRACE(active.toStdString());
        // The same UI object serves all the cases, so it has to follow the store without being
        // built again.
        store.theme_active = active;
        EXPECT_EQ(ui.bg_color(), QColor(palette.bg));
        EXPECT_EQ(ui.panel_color(), QColor(palette.panel));
        EXPECT_EQ(ui.accent(), QColor(palette.accent));
        // What is built afterwards is in the theme's colours: the tiles, a blob of the backdrop.
        qint64 value = 2;
        // The palette lists its tile colours in the order of the values, which double: the first
        // is for 2, then 4, 8 and so on.
        for (Rgb colour : palette.tiles) {
            EXPECT_EQ(ui.tile_look(value, 60).color, QColor(colour)) << value;
            value *= 2;
        }
        // 4096 has no place in the palette and takes the shared colour for huge tiles.
        EXPECT_EQ(ui.tile_look(4096, 60).color, QColor(UI::TILE_COLOR_HUGE));
        EXPECT_EQ(ui.tile_look(2, 60).color, ui.accent());  // in every theme
        // A new holder for each theme. It takes its blob with it when the pass ends, so the search
        // below finds just the one made for this theme.
        std::unique_ptr<QGraphicsRectItem> holder(new QGraphicsRectItem(stage()));
        ui.animate_bg(holder.get(), 1);
        const auto blobs = test::find_all<Panel>(holder.get());
        ASSERT_EQ(blobs.size(), 1u);
        // Blobs are nearly transparent, so only the colour without its alpha is compared.
        EXPECT_EQ(blobs[0]->color().rgb(), QColor(palette.accent).rgb());
        if (!backgrounds.contains(ui.bg_color().name())) backgrounds << ui.bg_color().name();
    }
    // Each background is noted once by name. The two fallback cases repeat the first theme's, so
    // the count matches only if no two themes share one.
    EXPECT_EQ(backgrounds.size(), qsizetype(catalogue::THEMES.size()));  // every theme looks its own
}

// Secondary text is the one role that follows the theme: it is lightened where the theme's cards
// are too light for it (the contrast table checks what it reads on).
TEST_F(UiKit, SharedColourRolesAreTheSameInEveryTheme) {
    store.theme_active = QStringLiteral("classic");
    // A copy, not a reference: it has to keep these colours while the loop changes the active
    // theme.
    const Theme first = ui.theme();
    EXPECT_EQ(first.muted, QColor(UI::MUTED));
    EXPECT_EQ(first.gold, QColor(UI::GOLD));
    EXPECT_EQ(first.button, QColor(UI::BUTTON_BG));
    for (const ColourTheme& t : catalogue::THEMES) {
        SCOPED_TRACE(t.id.toString().toStdString());
        store.theme_active = t.id.toString();
        const Theme& now = ui.theme();
        // Pointers to members let one loop compare the same role in both themes. A role added to
        // Theme is not covered until it is listed here.
        const QColor Theme::*roles[] = {&Theme::gold,       &Theme::bad_news,
                                        &Theme::button,     &Theme::button_quiet, &Theme::buy,
                                        &Theme::confirm,    &Theme::panel_deep, &Theme::panel_dim,
                                        &Theme::track,      &Theme::done_fill,  &Theme::done_text,
                                        &Theme::quiet_tint};
        for (const auto role : roles) {
            // Two unset colours would compare equal, so each role must first hold a real one.
            EXPECT_TRUE((now.*role).isValid());
            EXPECT_EQ(now.*role, first.*role);
        }
    }
}

// Every text role of every theme reads on what lies under it (a ratio of 4.5, the bar for normal
// text): button labels on each of the fills a button comes in, as the kit makes them, and the
// coloured texts on the theme's background and cards.
TEST_F(UiKit, EveryTextRoleReadsOnItsFillInEveryTheme) {
    for (const ColourTheme& t : catalogue::THEMES) {
        store.theme_active = t.id.toString();
        const Theme& th = ui.theme();
        struct Role {
            const char* name;
            QColor text, fill;
        };
        // Builds a real button on the fill and reads its label's colour, so the check covers what
        // the kit chooses and not a copy of its rule. The button is gone again when the lambda
        // returns.
        const auto on_button = [&](QColor fill) {
            std::unique_ptr<Button> b(ui.button(QStringLiteral("Play"), 14, {}, {}, fill));
            return b->label()->color();
        };
        const auto on_icon_button = [&](QColor fill) {
            std::unique_ptr<IconButton> b(
                ui.icon_button(QStringLiteral("play"), QStringLiteral("Play"), {}, QSizeF(200, 60), fill));
            return b->label()->color();
        };
        const Role roles[] = {
            {"button on the accent", on_button(th.accent), th.accent},
            {"icon button on the accent", on_icon_button(th.accent), th.accent},
            {"plain button", on_button(th.button), th.button},
            {"quiet button", on_icon_button(th.button_quiet), th.button_quiet},
            {"buy button", on_button(th.buy), th.buy},
            {"confirm button", on_button(th.confirm), th.confirm},
            {"text on the accent", ui.text_on(th.accent), th.accent},
            {"muted on the background", th.muted, th.bg},
            {"muted on a card", th.muted, th.panel},
            {"muted on a deep card", th.muted, th.panel_deep},
            {"gold on a card", th.gold, th.panel},
            {"gold on the background", th.gold, th.bg},
            {"accent text on the background", th.accent_text, th.bg},
            {"accent text on a card", th.accent_text, th.panel},
            {"white on a card", Qt::white, th.panel},
            {"done on a deep card", th.done_text, th.panel_deep},
        };
        // Expected, not asserted, so one run reports all the pairs that are too close, with their
        // theme and colours.
        for (const Role& r : roles) {
            EXPECT_GE(UI::contrast(r.text, r.fill), UI::TEXT_CONTRAST)
                << t.id.toString().toStdString() << ": " << r.name << ", " << r.text.name().toStdString()
                << " on " << r.fill.name().toStdString();
        }
    }
    // The ratio itself: white on black is the widest, a colour on itself the narrowest.
    EXPECT_NEAR(UI::contrast(Qt::white, Qt::black), 21.0, 1e-6);
    // The ratio is (L1 + 0.05) / (L2 + 0.05) with the lighter colour on top: 1.05 / 0.05 = 21 for
    // white on black, and 1 for equal colours.
    EXPECT_NEAR(UI::contrast(QColor(0x4f8cf0), QColor(0x4f8cf0)), 1.0, 1e-9);
    // White on this bright cyan gives 1.54, far under 4.5, which is why a label's colour has to
    // depend on its fill.
    EXPECT_NEAR(UI::contrast(Qt::white, QColor(0x00e5ff)), 1.54, 0.01);
}

// The emoji font has no colours: the medals (told apart by colour alone) and the heart are drawn
// in theirs, whatever the text's colour is.
TEST_F(UiKit, MedalsAndTheHeartDrawInTheirOwnColours) {
    if (!ui.emoji_fallback()) GTEST_SKIP() << "no emoji font";
    // Paints a label with white text on black and returns the mean colour of what lights up. White
    // is asked for each time, so another colour in the result comes from the glyph's own.
    const auto dominant = [&](const QString& text) {
        std::unique_ptr<Label> label(ui.label(text, 48, true, Qt::white));
        QImage image(label->size().toSize() + QSize(8, 8), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter painter(&image);
        label->paint(&painter, nullptr, nullptr);
        // The painter has to be finished before the image is read.
        painter.end();
        // The mean of the lit pixels.
        qreal r = 0, g = 0, b = 0;
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Skips the black ground and the dim edges of the glyph, which would pull the mean
                // toward black.
                if (c.valueF() < 0.5) continue;
                r += c.redF(), g += c.greenF(), b += c.blueF(), ++n;
            }
        EXPECT_GT(n, 0) << text.toStdString();
        // With nothing lit there is no mean. An invalid colour avoids dividing by zero, and the
        // check above has already failed.
        return n ? QColor::fromRgbF(r / n, g / n, b / n) : QColor();
    };
    const QColor gold = dominant(u"🥇"_qs), silver = dominant(u"🥈"_qs), bronze = dominant(u"🥉"_qs);
    const QColor heart = dominant(u"❤️"_qs), plain = dominant(u"🌍"_qs);
    // Yellow is much red with little blue, so the difference between the two tells it from white
    // and grey, where it is near 0.
    EXPECT_GT(gold.redF() - gold.blueF(), 0.4);      // yellow
    EXPECT_LT(std::abs(silver.redF() - silver.blueF()), 0.15);  // grey
    EXPECT_GT(bronze.redF() - bronze.blueF(), 0.3);
    EXPECT_GT(bronze.redF() - bronze.greenF(), 0.15);  // more orange than the gold
    EXPECT_GT(heart.redF() - heart.greenF(), 0.4);   // red
    // The globe has no colour of its own and stays white, so its blue stays high.
    EXPECT_GT(plain.blueF(), 0.9);                   // anything else keeps the text's white
    EXPECT_NE(gold.name(), silver.name());
}

TEST_F(UiKit, TileGeometryAndColours) {
    // One tile with all the numbers that follow from its value, side and locale. The sizes are in
    // pixels.
    struct Case {
        qint64 value;
        qreal side;
        QString locale;
        QColor colour, border;
        qreal radius, border_w, glow, font, outline;
        QString text;
        QColor text_colour;
    };
    const QColor c128(0xd4a017), c64(0x35b5b0), huge(0x47506a), stone(0x3a3f4d), c2(0x4f8cf0);
    // The font shrinks as the number grows longer: at side 40 it is 18 for two digits and 14 for
    // three. 4096 and 65536 both get 28 at side 100. The glow is a tenth of the side, 4 at 40 and
    // 12 at 120, and is missing below 128 and on the stone.
    const Case cases[] = {
        {128, 40, "en", c128, UI::lighten(c128, 0.22), 5, 2, 4, 14, 2, "128", UI::number_color(c128)},
        {64, 40, "en", c64, UI::lighten(c64, 0.22), 5, 2, 0, 18, 2, "64", UI::number_color(c64)},
        {4096, 100, "en", huge, UI::lighten(huge, 0.22), 14, 2, 10, 28, 3, "4096", Qt::white},
        {65536, 100, "en", huge, UI::lighten(huge, 0.22), 14, 2, 10, 28, 3, "65536", Qt::white},
        {Board::STONE, 100, "en", stone, UI::darken(stone, 0.2), 14, 2, 0, 40, 0, "\u2716", QColor(0x6b7183)},
        {1024, 100, "fa", QColor(0x30a8d8), UI::lighten(QColor(0x30a8d8), 0.22), 14, 2, 10, 28, 3,
         "\u06f1\u06f0\u06f2\u06f4", UI::number_color(QColor(0x30a8d8))},
        {2, 160, "en", c2, UI::lighten(c2, 0.22), 23, 4, 0, 75, 4, "2", UI::number_color(c2)},
        {512, 120, "en", QColor(0xe2633a), UI::lighten(QColor(0xe2633a), 0.22), 17, 3, 12, 43, 3,
         "512", UI::number_color(QColor(0xe2633a))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " side " << c.side);
        // Set before the tile is made, since its digits are written in the language of that
        // moment: 1024 comes out in Persian digits under "fa".
        i18n.set_locale(c.locale);
        std::unique_ptr<Tile> t(ui.tile(c.value, c.side));
        EXPECT_EQ(t->colour(), c.colour);
        EXPECT_TRUE(near(t->border_color(), c.border));
        EXPECT_EQ(t->radius(), c.radius);
        EXPECT_EQ(t->border_width(), c.border_w);
        EXPECT_EQ(t->glow_size(), c.glow);
        EXPECT_EQ(t->font_size(), c.font);
        EXPECT_EQ(t->look().font.pixelSize(), int(c.font));
        EXPECT_TRUE(t->look().font.bold());
        EXPECT_EQ(t->outline_width(), c.outline);
        EXPECT_EQ(t->text(), c.text);
        EXPECT_EQ(t->text_color(), c.text_colour);
        // The stone has an outline width of 0, so there is no outline colour to check.
        if (c.outline > 0) {
            // Under white a darker outline, under a dark number a lighter one.
            const bool white = c.text_colour == QColor(Qt::white);
            EXPECT_TRUE(near(t->outline_color(), white ? UI::darken(c.colour, 0.45) : UI::lighten(c.colour, 0.35)));
        }
        EXPECT_EQ(t->box(), QRectF(0, 0, c.side, c.side));
        // A tile takes no mouse buttons, so a press on it goes to whatever lies below.
        EXPECT_EQ(t->acceptedMouseButtons(), Qt::NoButton);
    }
}

TEST_F(UiKit, TileDrawsItsColourRoundedWithAGlowOnlyFromOneTwentyEight) {
    struct Case {
        qint64 value;
        bool glows;
    };
    for (const Case c : {Case{128, true}, Case{64, false}, Case{Board::STONE, false}}) {
        SCOPED_TRACE(c.value);
        std::unique_ptr<Tile> t(ui.tile(c.value, 40));
        // The picture starts 8 px outside the tile on each side, which leaves room for the 4 px
        // glow of a tile of side 40.
        const QImage img = render_item(t.get(), QRectF(-8, -8, 56, 56));
        // Turns the tile's coordinates into pixels of the picture: (-2, 20) is pixel (6, 28).
        auto at = [&](qreal x, qreal y) { return img.pixelColor(int(x + 8), int(y + 8)); };
        EXPECT_EQ(at(4, 20), t->colour());                 // inside, clear of border and text
        EXPECT_TRUE(near(at(0.5, 20), t->border_color()));  // the border on the left edge
        EXPECT_LT(at(0, 0).alpha(), 128);                   // the rounded corner is cut away
        EXPECT_EQ(at(-2, 20).alpha() > 0, c.glows);         // just outside the box
        // The bounding rect has to take in the glow, because Qt repaints an item by that rect.
        // Without a glow it must not reach that far.
        EXPECT_EQ(t->boundingRect().contains(QPointF(-2, 20)), c.glows);
    }
    // The ghost drawn at 0.35 is the same picture, fainter.
    std::unique_ptr<Tile> ghost(ui.tile(64, 40, 0.35));
    // Sampled at the same spot as above, inside the border and clear of the digits, where a plain
    // tile is opaque.
    const QImage img = render_item(ghost.get(), QRectF(0, 0, 40, 40));
    EXPECT_NEAR(img.pixelColor(4, 20).alphaF(), 0.35, 0.01);
}

TEST_F(UiKit, TitleCentresTextAndIconAsAGroup) {
    QImage white(16, 16, QImage::Format_ARGB32);
    white.fill(Qt::white);
    // Written before the kit is asked for it, because a kit remembers an icon it failed to find.
    put_image("icons/star.png", white);
    auto kit = scratch_ui();
    const QString text = QStringLiteral("Treasury");
    const qreal size = 30, icon_side = 33, gap = 12;
    const qreal tw = kit->text_width(text, size);
    struct Case {
        QString icon;
        qreal box_w;
    };
    // A box with room to spare, one too narrow for the text, and an icon that does not exist.
    for (const Case& c : {Case{"star", 400}, Case{"star", 60}, Case{"missing", 400}}) {
        SCOPED_TRACE(testing::Message() << c.icon.toStdString() << " " << c.box_w);
        std::unique_ptr<Title> t(kit->title(c.icon, text, size, {c.box_w, 50}, QColor(UI::GOLD)));
        EXPECT_EQ(t->size(), QSizeF(c.box_w, 50));
        EXPECT_EQ(t->label()->text(), text);
        EXPECT_EQ(t->label()->color(), QColor(UI::GOLD));
        if (c.icon == "star") {
            // The group is text, gap and icon, at most as wide as the box. In the box of 60 it
            // fills the width: left is 0, the label gets 60 - 33 - 12 = 15, and the icon sits at x
            // 27. The floor of 1 keeps the label from a width of zero or less.
            const qreal group = std::min(tw + gap + icon_side, c.box_w);
            const qreal left = (c.box_w - group) / 2;
            EXPECT_EQ(t->label()->pos(), QPointF(left, 0));
            EXPECT_EQ(t->label()->size(), QSizeF(std::max(group - icon_side - gap, 1.0), 50));
            ASSERT_NE(t->icon(), nullptr);
            EXPECT_EQ(t->icon()->pos(), QPointF(left + group - icon_side, (50 - icon_side) / 2));
            EXPECT_EQ(t->icon()->side(), icon_side);
            EXPECT_EQ(t->icon()->tint(), QColor(UI::GOLD));
        } else {
            // No file means no icon item at all, not an empty one that keeps its place.
            EXPECT_EQ(t->icon(), nullptr);
            // The text has the room the icon would have taken, centred in the box.
            EXPECT_NEAR(t->label()->pos().x() + t->label()->size().width() / 2, c.box_w / 2, 1e-9);
            EXPECT_TRUE(t->label()->text_fits());
        }
    }
}

TEST_F(UiKit, IconButtonLaysOutChipIconAndFittedText) {
    QImage white(16, 16, QImage::Format_ARGB32);
    white.fill(Qt::white);
    put_image("icons/star.png", white);
    auto kit = scratch_ui();
    const QColor bg(0x272c3d);
    // With a height of 90 the padding is 14.4 and the chip 90 - 28.8 = 61.2 square.
    const qreal BW = 300, BH = 90, pad = BH * 0.16, chip = BH - 2 * pad;
    const QString text = QStringLiteral("Shop");

    std::unique_ptr<IconButton> with(kit->icon_button("star", text, [] {}, {BW, BH}, bg));
    ASSERT_NE(with->chip(), nullptr);
    // The chip sits at the right end, at x 300 - 61.2 - 14.4 = 224.4, with the same padding above
    // and below.
    EXPECT_EQ(with->chip()->pos(), QPointF(BW - chip - pad, pad));
    EXPECT_EQ(with->chip()->size(), QSizeF(chip, chip));
    EXPECT_EQ(with->chip()->radius(), int(chip * 0.3));
    EXPECT_TRUE(near(with->chip()->color(), QColor::fromRgbF(0.05, 0.07, 0.12, 0.55)));
    ASSERT_NE(with->icon(), nullptr);
    EXPECT_EQ(with->icon()->side(), chip * 0.62);
    // The position is counted within the chip. 0.19 + 0.62 + 0.19 is 1, so the icon is centred.
    EXPECT_EQ(with->icon()->pos(), QPointF(chip * 0.19, chip * 0.19));
    EXPECT_EQ(with->icon()->tint(), kit->accent());  // no tint given: the theme's accent
    // What the chip leaves for the text: 300 - (61.2 + 34.56) - 14.4 = 189.84.
    const qreal tw_with = BW - (chip + 2.4 * pad) - pad;
    EXPECT_EQ(with->label()->pos(), QPointF(pad, 0));
    EXPECT_EQ(with->label()->size(), QSizeF(tw_with, BH));
    // The size starts at 34% of the height, 30 here, and shrinks only if the caption is too wide.
    EXPECT_EQ(with->label()->font().pixelSize(), kit->fit_font_size(text, tw_with, int(BH * 0.34)));

    std::unique_ptr<IconButton> without(
        kit->icon_button("missing", text, [] {}, {BW, BH}, bg, QColor(Qt::red)));
    EXPECT_EQ(without->chip(), nullptr);
    EXPECT_EQ(without->icon(), nullptr);
    // Without an icon there is no chip either, and the text gets the freed room: 300 - 43.2 =
    // 256.8.
    EXPECT_EQ(without->label()->size(), QSizeF(BW - 3 * pad, BH));
    EXPECT_EQ(without->tint(), QColor(Qt::red));

    // A text too wide even at the smallest size wraps at word boundaries.
    const QString long_text = QStringLiteral("a caption with many words that cannot fit one line");
    std::unique_ptr<IconButton> wrapped(kit->icon_button("missing", long_text, [] {}, {BW, BH}, bg));
    // The fitting has gone down to its floor of 11 and the caption is still too wide for one line,
    // and that is when wrapping is turned on.
    EXPECT_EQ(wrapped->label()->font().pixelSize(), 11);
    EXPECT_TRUE(wrapped->label()->wrap());
    EXPECT_FALSE(without->label()->wrap());
}

TEST_F(UiKit, IconButtonNormalAndHoverLooks) {
    const QColor bg(0x272c3d), tint(0xff8c5a);
    struct Case {
        qreal height, radius;
    };
    // The lower button gets the smaller corner radius, 16 in place of 20. The rest of the look is
    // the same for both.
    for (const Case c : {Case{90, 20}, Case{50, 16}}) {
        std::unique_ptr<IconButton> b(ui.icon_button("x", "Go", [] {}, {200, c.height}, bg, tint));
        const BoxLook look = b->current_look();
        EXPECT_EQ(look.radius, c.radius);
        EXPECT_EQ(look.bg, bg);
        EXPECT_TRUE(near(look.border, UI::lighten(bg, 0.14)));
        // Left, top, right, bottom: the top edge is one pixel thicker than the others.
        EXPECT_EQ(std::tuple(look.border_left, look.border_top, look.border_right, look.border_bottom),
                  std::tuple(2.0, 3.0, 2.0, 2.0));
        // An alpha of 89 is 0.35 of 255.
        EXPECT_TRUE(near(look.shadow, QColor(0, 0, 0, 89)));
        EXPECT_EQ(look.shadow_size, 4);
        EXPECT_EQ(look.shadow_offset, QPointF(0, 2));
    }
    // Hovering needs a view and a scene, so this button goes on the stage while the two above were
    // made without a parent.
    QGraphicsItem* s = stage();
    auto* b = ui.icon_button("x", "Go", [] {}, {200, 90}, bg, tint, s);
    b->setPos(100, 100);
    test::mouse_move(view.get(), {200, 145}, false);
    ASSERT_TRUE(b->hovered());
    EXPECT_TRUE(near(b->current_look().bg, UI::lighten(bg, 0.1)));
    // Under the pointer the border takes the button's tint, and it goes back to the lightened
    // background when the pointer leaves.
    EXPECT_EQ(b->current_look().border, tint);
    test::mouse_move(view.get(), {500, 500}, false);
    EXPECT_FALSE(b->hovered());
    EXPECT_EQ(b->current_look().border.rgb(), UI::lighten(bg, 0.14).rgb());
}

TEST_F(UiKit, ButtonLooksAndSizes) {
    const QColor bg(UI::BUTTON_BG);
    // No size and no colour are given, so this shows the defaults.
    std::unique_ptr<Button> b(ui.button("Play", 30, [] {}));
    EXPECT_EQ(b->bg(), bg);
    EXPECT_EQ(b->label()->font().pixelSize(), 30);
    EXPECT_TRUE(b->label()->font().bold());
    // Sized to its text plus the inner margins.
    EXPECT_EQ(b->size(), QSizeF(std::ceil(b->label()->text_size().width()) + 28,
                                std::ceil(b->label()->text_size().height()) + 20));
    EXPECT_TRUE(b->label()->text_fits());
    const BoxLook normal = b->current_look();
    EXPECT_EQ(normal.radius, 16);
    EXPECT_EQ(normal.border_left, 2);
    EXPECT_TRUE(near(normal.border, UI::lighten(bg, 0.18)));
    EXPECT_EQ(normal.shadow_size, 0);

    std::unique_ptr<Button> fixed(ui.button("A caption much wider than the button", 30, [] {},
                                            {120, 60}, QColor(0x4f8cf0)));
    // A size that is given holds, even when the caption needs more.
    EXPECT_EQ(fixed->size(), QSizeF(120, 60));
    EXPECT_FALSE(fixed->label()->text_fits());
    // Text that does not fit is cut at the box: nothing is painted outside it.
    const QRectF painted = fixed->mapRectFromItem(fixed->label(), fixed->label()->boundingRect());
    EXPECT_GE(painted.left(), 0);
    EXPECT_LE(painted.right(), 120);
}

TEST_F(UiKit, IconsAreCachedPerNameMissesIncluded) {
    auto kit = scratch_ui();
    EXPECT_FALSE(kit->has_icon("star"));
    QImage half(8, 4, QImage::Format_ARGB32);
    half.fill(QColor(255, 255, 255, 128));
    put_image("icons/star.png", half);
    // The file exists by now, but this kit has already noted the icon as missing and does not look
    // again.
    EXPECT_FALSE(kit->has_icon("star"));  // the miss was remembered
    // Two questions and one load: the failed attempt counts as the load.
    EXPECT_EQ(kit->icon_loads(), 1);
    std::unique_ptr<Icon> missing(kit->icon("star", 24, Qt::white));
    EXPECT_TRUE(missing->is_empty());
    EXPECT_EQ(missing->size(), QSizeF(24, 24));  // still takes its square

    // The cache belongs to the UI object, so a new one finds the file.
    auto fresh = scratch_ui();
    EXPECT_TRUE(fresh->has_icon("star"));
    std::unique_ptr<Icon> a(fresh->icon("star", 8, QColor(255, 0, 0)));
    std::unique_ptr<Icon> b(fresh->icon("star", 16, QColor(0, 0, 255, 128)));
    // Two sizes and two tints come from a single load of the source picture.
    EXPECT_EQ(fresh->icon_loads(), 1);
    EXPECT_FALSE(a->is_empty());
    // Fitted with its aspect ratio kept, colours multiplied by the tint.
    EXPECT_EQ(a->pixmap().deviceIndependentSize(), QSizeF(8, 4));
    // The 8 x 4 source is scaled up to the square's width and stays half as high as it is wide.
    EXPECT_EQ(b->pixmap().deviceIndependentSize(), QSizeF(16, 8));
    EXPECT_TRUE(near(a->pixmap().toImage().pixelColor(2, 2), QColor(255, 0, 0, 128)));
    // Alphas multiply too: half of half, 128 * 128 / 255, is about 64.
    EXPECT_TRUE(near(b->pixmap().toImage().pixelColor(2, 2), QColor(0, 0, 255, 64)));
    const QImage drawn = render_item(a.get(), QRectF(0, 0, 8, 8));
    // In the 8 px square the picture takes rows 2 to 5, so row 0 is empty.
    EXPECT_EQ(drawn.pixelColor(4, 0).alpha(), 0);  // centred: empty band above and below
    EXPECT_GT(drawn.pixelColor(4, 4).alpha(), 0);
}

TEST_F(UiKit, BackdropCoversAndCropsToTheMiddle) {
    // Without the art file the result is a null pixmap, not a blank one of the size asked for.
    EXPECT_TRUE(scratch_ui()->backdrop({100, 100}).isNull());
    QImage art(200, 100, QImage::Format_RGB32);
    art.fill(Qt::red);
    for (int y = 0; y < 100; ++y)
        for (int x = 100; x < 200; ++x) art.setPixelColor(x, y, Qt::blue);
    put_image("art/hero_bg.png", art);
    auto kit = scratch_ui();
    // The art is already 100 high, so it is only cropped to columns 50 to 149. Pixel 10 is then
    // column 60, red, and pixel 90 is column 140, blue. A crop from the left edge would be red
    // throughout.
    const QImage cover = kit->backdrop({100, 100}).toImage();
    ASSERT_EQ(cover.size(), QSize(100, 100));
    EXPECT_EQ(cover.pixelColor(10, 50), QColor(Qt::red));
    EXPECT_EQ(cover.pixelColor(90, 50), QColor(Qt::blue));
    // Taller than the art: it has to grow to 400 x 200 to cover the height, and the sides are cut.
    // The result still has exactly the size asked for.
    const QImage tall = kit->backdrop({50, 200}).toImage();
    EXPECT_EQ(tall.size(), QSize(50, 200));
}

// The flattened backdrop is kept in the picture cache's folder and read back from there by the
// next run; a file that is not whole, or of other colours or art, is not taken.
TEST_F(UiKit, TheFlattenedBackdropIsReadBackFromThePictureCache) {
    QImage art(60, 90, QImage::Format_RGB32);
    art.fill(QColor(0x336699));
    put_image("art/hero_bg.png", art);
    QTemporaryDir cache;
    const QColor base(0x1c202e), scrim = QColor::fromRgbF(0.11, 0.13, 0.18, 0.55);
    // Each call stands for one run of the program: a new kit with nothing in memory and the same
    // cache folder.
    const auto made = [&](QColor b, QColor over) {
        auto kit = scratch_ui();
        kit->set_picture_cache(cache.path());
        kit->set_pixel_ratio(1.5);
        const QPixmap pm = kit->backdrop({40, 60}, b, over);
        // Waits for the file to be written, so the folder can be looked at as soon as the lambda
        // returns.
        kit->finish_picture_cache_writes();
        return std::pair{pm.toImage(), pm.devicePixelRatio()};
    };
    const auto files = [&] { return QDir(cache.path()).entryList({QStringLiteral("backdrop-*")}, QDir::Files); };

    const auto [first, ratio] = made(base, scrim);
    ASSERT_EQ(files().size(), 1);
    // 40 x 60 at a pixel ratio of 1.5.
    EXPECT_EQ(first.size(), QSize(60, 90));
    const QString file = cache.filePath(files()[0]);

    // Read back as it was, at the same ratio; a mark put into the file shows that it was read.
    const auto [again, again_ratio] = made(base, scrim);
    EXPECT_EQ(again, first);
    EXPECT_EQ(again_ratio, ratio);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // The pixels start after the first 16 bytes, so this overwrites the one at the top left.
        // The block closes the file, which puts the mark on disk before the next run reads it.
        ASSERT_TRUE(f.seek(16));
        const QRgb mark = qRgb(255, 0, 255);
        f.write(reinterpret_cast<const char*>(&mark), sizeof mark);
    }
    // The mark comes back, so the picture was read from the file and not made again.
    EXPECT_EQ(made(base, scrim).first.pixel(0, 0), qRgb(255, 0, 255));

    // A file cut short is made anew, whole.
    ASSERT_TRUE(QFile::resize(file, 1000));
    // Equal to the first picture, without the mark, so the short file was not used even for the
    // part it still held.
    EXPECT_EQ(made(base, scrim).first, first);
    // The file is whole again: 16 bytes, then 5400 pixels of 4 bytes, 21616 in all.
    EXPECT_EQ(QFileInfo(file).size(), 16 + 60 * 90 * 4);

    // Another theme's colours are another file; the first stays.
    EXPECT_NE(made(QColor(0x241a26), QColor::fromRgbF(0.14, 0.10, 0.15, 0.55)).first, first);
    EXPECT_EQ(files().size(), 2);
}

// A glow made once is kept in the picture cache's folder and read back by the next run, pixel
// for pixel; a file cut short or of another look is not taken.
TEST_F(UiKit, GlowsAreReadBackFromThePictureCache) {
    QTemporaryDir cache;
    const QColor colour = QColor::fromRgbF(0.3, 0.6, 0.9, 0.7);
    const auto made = [&](qreal radius) {
        // Qt's pixmap cache is shared by the whole process. Without clearing it a glow could come
        // from memory and the file would go untested.
        QPixmapCache::clear();  // as in a new run
        auto kit = scratch_ui();
        kit->set_picture_cache(cache.path());
        // Has to be called while the kit is alive: glow_pixmap is a free function, and the folder
        // it uses is set through the kit and cleared when the kit goes.
        const QPixmap pm = glow_pixmap(QSizeF(50, 20), radius, 8, colour, 1.5);
        kit->finish_picture_cache_writes();
        return std::pair{pm.toImage(), pm.devicePixelRatio()};
    };
    const auto files = [&] { return QDir(cache.path()).entryList({QStringLiteral("glow-*")}, QDir::Files); };

    // With no folder set this glow is computed, which makes it the reference for the ones that go
    // through a file.
    set_glow_folder({});
    QPixmapCache::clear();
    const QImage fresh = glow_pixmap(QSizeF(50, 20), 6, 8, colour, 1.5).toImage();
    const auto [first, ratio] = made(6);
    // Made with the folder in use, the glow must look the same as without it.
    EXPECT_EQ(first, fresh);
    ASSERT_EQ(files().size(), 1);
    const QString file = cache.filePath(files()[0]);

    const auto [again, again_ratio] = made(6);
    EXPECT_EQ(again, fresh);
    EXPECT_EQ(again_ratio, ratio);
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // The last four bytes are the last pixel, the bottom right one, so the test needs no
        // knowledge of what stands at the start of the file.
        ASSERT_TRUE(f.seek(f.size() - 4));
        const QRgb mark = qRgba(255, 0, 255, 255);
        f.write(reinterpret_cast<const char*>(&mark), sizeof mark);
    }
    const QImage marked = made(6).first;
    EXPECT_EQ(marked.pixel(marked.width() - 1, marked.height() - 1), qRgba(255, 0, 255, 255));

    ASSERT_TRUE(QFile::resize(file, 100));
    // Neither the missing part nor the mark may show: the glow is made anew, and the check after
    // it shows that the file was written again.
    EXPECT_EQ(made(6).first, fresh);
    EXPECT_GT(QFileInfo(file).size(), 100);

    EXPECT_NE(made(2).first, fresh);
    // The other radius got a file of its own, so a look is never read from the file of another.
    EXPECT_EQ(files().size(), 2);
    // The kit gone, nothing more is written there.
    EXPECT_TRUE(glow_folder().isEmpty());
}

// A start's first frame draws texts and buttons without their caches; they get them once it is
// painted, all but an item that opted out; items made later get theirs at once.
TEST_F(UiKit, TheFirstFramesItemsGetTheirCachesAfterIt) {
    QGraphicsScene scene;
    // Has to come before the items are made, since an item gets its cache, or goes without, when
    // it is created.
    defer_item_caches();
    Label* label = ui.label(QStringLiteral("Tilvana"), 20);
    Button* button = ui.button(QStringLiteral("Play"), 20, [] {});
    IconButton* one_picture = ui.icon_button(QStringLiteral("play"), QStringLiteral("Play"), [] {},
                                             QSizeF(120, 60), QColor(0x3a4160));
    // This button opts out of the item cache, and cache_deferred_items has to respect that for its
    // children too.
    one_picture->draw_as_one_picture(1.2);
    // The scene owns the items from here on and deletes them when the test ends.
    for (QGraphicsItem* item : std::initializer_list<QGraphicsItem*>{label, button, one_picture})
        scene.addItem(item);
    EXPECT_EQ(label->cacheMode(), QGraphicsItem::NoCache);
    EXPECT_EQ(button->cacheMode(), QGraphicsItem::NoCache);

    cache_deferred_items(&scene);
    EXPECT_EQ(label->cacheMode(), QGraphicsItem::DeviceCoordinateCache);
    EXPECT_EQ(button->cacheMode(), QGraphicsItem::DeviceCoordinateCache);
    // If the cache were turned on here, the button would no longer be drawn as the one picture it
    // asked for.
    EXPECT_EQ(one_picture->cacheMode(), QGraphicsItem::NoCache);
    for (QGraphicsItem* child : one_picture->childItems())
        EXPECT_EQ(child->cacheMode(), QGraphicsItem::NoCache);
    std::unique_ptr<Label> later(ui.label(QStringLiteral("later"), 20));
    // Made after the deferral ended, so it is cached from the start.
    EXPECT_EQ(later->cacheMode(), QGraphicsItem::DeviceCoordinateCache);
}

TEST_F(UiKit, FontsAreVazirmatnWithEmojiBehind) {
    // The order matters: Qt takes a glyph from the first family that has it, so the emoji font
    // serves only what the text font lacks.
    EXPECT_EQ(ui.font_bold.families(), (QStringList{"Vazirmatn", "Noto Emoji"}));
    EXPECT_EQ(ui.font_reg.families(), (QStringList{"Vazirmatn", "Noto Emoji"}));
    EXPECT_TRUE(ui.font_bold.bold());
    EXPECT_FALSE(ui.font_reg.bold());
    // Sizes are rounded to whole pixels, not cut: 15.6 gives 16.
    EXPECT_EQ(ui.font(15.6).pixelSize(), 16);
    EXPECT_FALSE(ui.font(15.6, false).bold());

    // Without the emoji font the text fonts stand alone.
    for (const char* name : {"Vazirmatn-Regular.ttf", "Vazirmatn-Bold.ttf"}) {
        // The scratch folder gets the two text fonts and no emoji font, which is the situation the
        // second kit is to be built in.
        QDir().mkpath(assets.filePath("fonts"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(":/assets/fonts/") + name,
                                assets.filePath(QStringLiteral("fonts/") + name)));
    }
    auto kit = scratch_ui();
    EXPECT_EQ(kit->font_bold.families(), QStringList{"Vazirmatn"});
    // The fallback is known for each kit on its own: this one has none, while the fixture's still
    // does.
    EXPECT_FALSE(kit->emoji_fallback());
    EXPECT_TRUE(ui.emoji_fallback());
}

// Text drawn in Persian, English and an emoji.
QImage drawn_text(const QFont& font) {
    // The ground is opaque black and the size fixed, so two drawings can be compared pixel by
    // pixel.
    QImage img(360, 60, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::black);
    QPainter p(&img);
    p.setPen(Qt::white);
    p.setFont(font);
    p.drawText(img.rect(), Qt::AlignCenter, QStringLiteral("سلام Tilvana \U0001F319 ۱۲۳"));
    return img;
}

// Once drawn with, the compiled-in fonts' pages can go: they leave this process and text
// draws exactly as before, from pages read again.
TEST_F(UiKit, FontPagesGoAfterDrawingAndTextDrawsTheSame) {
    // Drawn first, both to have something to compare with and to make sure the font data has been
    // read into memory.
    const QImage before = drawn_text(ui.font(24));
    release_font_pages();
    const QResource emoji(QStringLiteral(":/assets/fonts/NotoEmoji-Regular.ttf"));
    ASSERT_TRUE(emoji.isValid());
    // Whole pages only; a remainder at the end of the font is left out of the count.
    const int pages = int(std::size_t(emoji.size()) / page_size());
    // The font's data need not start on a page boundary, so a page at its edge can be shared with
    // data that is still in use. Up to two pages may therefore stay.
    EXPECT_LE(present_pages(emoji.data(), pages), 2) << "of " << pages;
    EXPECT_EQ(drawn_text(ui.font(24)), before);
}

TEST_F(UiKit, LabelSizesToItsTextUntilGivenASize) {
    std::unique_ptr<Label> l(ui.label("Score", 24));
    // Rounded up to whole pixels, so the text still fits in its own box.
    EXPECT_EQ(l->size(), QSizeF(std::ceil(l->text_size().width()), std::ceil(l->text_size().height())));
    const qreal short_width = l->size().width();
    l->set_text("Score and more");
    // Without a size of its own the label follows its text.
    EXPECT_GT(l->size().width(), short_width);
    l->set_size({50, 40});
    l->set_text("Score and more and more");
    // Once a size is set, a longer text no longer changes it.
    EXPECT_EQ(l->size(), QSizeF(50, 40));
    EXPECT_EQ(l->alignment(), Qt::AlignCenter);
    EXPECT_EQ(l->acceptedMouseButtons(), Qt::NoButton);
}

TEST_F(UiKit, LabelTextFits) {
    const QString sentence = QStringLiteral("one two three four five six seven");
    struct Case {
        QString text;
        QSizeF box;
        bool wrap, fits;
    };
    // Wrapping helps only at spaces, so the single long word does not fit even with 400 px of
    // height, while the sentence fits as soon as the box is high enough.
    const Case cases[] = {
        {"short", {300, 60}, false, true},
        {sentence, {120, 60}, false, false},   // one line, too wide
        {sentence, {120, 400}, true, true},    // wrapped, room enough
        {sentence, {120, 40}, true, false},    // wrapped, too low
        {"unbreakablewordthatiswide", {60, 400}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        std::unique_ptr<Label> l(ui.label(c.text, 24));
        l->set_wrap(c.wrap);
        l->set_size(c.box);
        EXPECT_EQ(l->text_fits(), c.fits);
    }
}

TEST_F(UiKit, LabelBreaksLinesAtLineFeeds) {
    std::unique_ptr<Label> one(ui.label("first line second line", 24));
    std::unique_ptr<Label> two(ui.label("first line\nsecond line", 24));
    // Nearly twice the height and well under the full width, so the line feed makes a real second
    // line and is not drawn as a space.
    EXPECT_GT(two->text_size().height(), one->text_size().height() * 1.9);
    EXPECT_LT(two->text_size().width(), one->text_size().width() * 0.7);
}

TEST_F(UiKit, PersianLabelsReadRightToLeftEvenFromALatinWord) {
    const QString mixed = QString::fromUtf8("Tilvana نسخهٔ ۲");
    i18n.set_locale("en");
    std::unique_ptr<Label> en(ui.label(mixed, 24));
    // Auto takes the direction from the first strong letter. Here that is the Latin T, so the line
    // would run left to right.
    EXPECT_EQ(en->direction(), Qt::LayoutDirectionAuto);
    i18n.set_locale("fa");
    std::unique_ptr<Label> fa(ui.label(mixed, 24));
    // In Persian the label sets the direction itself and does not leave it to the first letter.
    EXPECT_EQ(fa->direction(), Qt::RightToLeft);
    // The same text in the other base direction puts its runs in the other order.
    fa->set_size({300, 40});
    en->set_size({300, 40});
    // Both labels hold the same text in boxes of the same size, so the difference comes from the
    // order of the runs.
    EXPECT_NE(render_item(fa.get(), QRectF(0, 0, 300, 40)), render_item(en.get(), QRectF(0, 0, 300, 40)));
}

TEST_F(UiKit, LabelAlignmentIsVisualForBothDirections) {
    struct Case {
        QString text;
        Qt::Alignment align;
        // Ranges, not exact columns, since the width of the text depends on its glyphs. The edge
        // the text is aligned to gets the narrow range.
        int min_first, max_first, min_last, max_last;  // the painted columns in a box 300 wide
    };
    // In right-to-left text Qt can take "left" to mean the side where reading starts. These cases
    // pin it to the left of the screen: the Persian text aligned left begins in columns 0 to 4.
    const QString fa = QString::fromUtf8("امتیاز ۱۲۳ Tilvana");
    const Case cases[] = {
        {"Score 123", Qt::AlignLeft | Qt::AlignVCenter, 0, 4, 40, 200},
        {"Score 123", Qt::AlignRight | Qt::AlignVCenter, 100, 260, 294, 300},
        {fa, Qt::AlignRight | Qt::AlignVCenter, 20, 200, 294, 300},
        {fa, Qt::AlignLeft | Qt::AlignVCenter, 0, 4, 100, 280},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        std::unique_ptr<Label> l(ui.label(c.text, 24));
        l->set_size({300, 40});
        l->set_alignment(c.align);
        const auto [first, last] = ink_columns(render_item(l.get(), QRectF(0, 0, 300, 40)));
        EXPECT_GE(first, c.min_first);
        EXPECT_LE(first, c.max_first);
        EXPECT_GE(last, c.min_last);
        EXPECT_LE(last, c.max_last);
    }
    // Centred text has equal room on both sides.
    std::unique_ptr<Label> l(ui.label(fa, 24));
    l->set_size({300, 40});
    const auto [first, last] = ink_columns(render_item(l.get(), QRectF(0, 0, 300, 40)));
    // 299 is the last column, so 299 - last is the room on the right, as `first` is the room on
    // the left.
    EXPECT_NEAR(first, 299 - last, 3);
}

TEST_F(UiKit, LabelOutlineIsStrokedUnderTheText) {
    // Counts nearly opaque, nearly black pixels. The plain label has none, so those found later
    // belong to the outline.
    auto dark_pixels = [](const QImage& img) {
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                n += c.alpha() > 200 && c.lightness() < 40;
            }
        return n;
    };
    std::unique_ptr<Label> l(ui.label("128", 40));
    // Taken before the outline is set and used for both pictures, so their columns can be
    // compared. The 6 px around it leave room for an outline of 3.
    const QRectF area = l->boundingRect().adjusted(-6, -6, 6, 6);
    const QImage plain = render_item(l.get(), area);
    l->set_outline(3, Qt::black);
    const QImage outlined = render_item(l.get(), area);
    EXPECT_EQ(dark_pixels(plain), 0);
    EXPECT_GT(dark_pixels(outlined), 0);
    const auto [pf, pl] = ink_columns(plain);
    const auto [of, ol] = ink_columns(outlined);
    // The outline reaches about 3 px beyond the letters on either side, the full width given and
    // not half of it.
    EXPECT_NEAR(pf - of, 3, 1);
    EXPECT_NEAR(ol - pl, 3, 1);
    // The repainted rect reaches as far as the outline does.
    EXPECT_LE(l->boundingRect().left(), area.left() + of);
    // `ol` is the last painted column; its right edge lies one further, hence the + 1.
    EXPECT_GE(l->boundingRect().right(), area.left() + ol + 1);
}

TEST_F(UiKit, BlobsDriftBehindTheContent) {
    QGraphicsItem* s = stage({720, 1280});
    store.theme_active = QStringLiteral("neon");
    ui.animate_bg(s, 6);
    const auto blobs = test::find_all<Panel>(s);
    ASSERT_EQ(blobs.size(), 6u);
    for (Panel* b : blobs) {
        EXPECT_EQ(b->parentItem(), s);
        // Far below the default of 0, so content added to the same parent is drawn over the blobs.
        EXPECT_EQ(b->zValue(), -100);
        EXPECT_EQ(b->color().rgb(), QColor(0x00e5ff).rgb());
        EXPECT_NEAR(b->color().alphaF(), 0.05, 0.005);
        // More than half of the largest side, 432, so the panel comes out as a circle.
        EXPECT_EQ(b->radius(), 999);
        const qreal side = b->size().width();
        EXPECT_EQ(b->size().height(), side);
        // Sides run from 0.3 to 0.6 of the stage's width, 216 to 432.
        EXPECT_GE(side, 720 * 0.3);
        EXPECT_LE(side, 720 * 0.6);
        EXPECT_EQ(b->acceptedMouseButtons(), Qt::NoButton);

        // The animation is a child of its blob, so it ends together with it.
        auto* loop = b->findChild<QSequentialAnimationGroup*>();
        ASSERT_NE(loop, nullptr);
        EXPECT_EQ(loop->loopCount(), -1);
        EXPECT_EQ(loop->state(), QAbstractAnimation::Running);
        ASSERT_EQ(loop->animationCount(), 2);
        auto* out = qobject_cast<QVariantAnimation*>(loop->animationAt(0));
        auto* back = qobject_cast<QVariantAnimation*>(loop->animationAt(1));
        ASSERT_TRUE(out && back);
        const QPointF start = out->startValue().toPointF();
        // Shifted by half the side, these bounds say that the blob's centre starts on the stage,
        // though its edge may hang outside.
        EXPECT_GE(start.x(), -side / 2);
        EXPECT_LE(start.x(), 720 - side / 2);
        EXPECT_GE(start.y(), -side / 2);
        EXPECT_LE(start.y(), 1280 - side / 2);
        const QPointF offset = out->endValue().toPointF() - start;
        EXPECT_LE(std::abs(offset.x()), 90);
        EXPECT_LE(std::abs(offset.y()), 90);
        // The way back begins where the way out ended and ends where it began, so the endless loop
        // has no jump.
        EXPECT_EQ(back->startValue(), out->endValue());
        EXPECT_EQ(back->endValue(), out->startValue());
        for (auto* leg : {out, back}) {
            EXPECT_GE(leg->duration(), 6000);
            EXPECT_LE(leg->duration(), 11000);
            EXPECT_EQ(leg->easingCurve().type(), QEasingCurve::InOutSine);
        }
    }
    // They end with their parent.
    QPointer<Panel> first = blobs.front();
    delete root;
    // The fixture's pointer would dangle after the delete. The scene is still there, so TearDown
    // has nothing special to do.
    root = nullptr;
    EXPECT_TRUE(first.isNull());
}

TEST_F(UiKit, BurstSpraysFourteenParticlesUpwardAndRemovesItself) {
    test::ManualMotion motion;  // the burst's animations step only when the test says
    QGraphicsItem* s = stage();
    // Held weakly because the burst deletes itself; the pointer turning null is how the test sees
    // it.
    QPointer<Burst> b = ui.burst(s, {300, 400}, QColor(UI::GOLD));
    EXPECT_EQ(b->pos(), QPointF(300, 400));
    EXPECT_EQ(b->color(), QColor(UI::GOLD));
    ASSERT_EQ(b->particles().size(), 14u);
    for (int i = 0; i < 14; ++i) {
        const Burst::Particle& p = b->particles()[size_t(i)];
        const qreal speed = std::hypot(p.velocity.x(), p.velocity.y());
        // The tiny margin allows for the rounding in turning an angle and a speed into x and y and
        // back.
        EXPECT_GE(speed, 120 - 1e-9);
        EXPECT_LE(speed, 260 + 1e-9);
        // In Qt's coordinates y grows downward, so upward speeds are negative.
        EXPECT_LE(p.velocity.y(), 1e-9);  // within the upward half
        EXPECT_GE(p.radius, 3);
        EXPECT_LE(p.radius, 6);
        // Gravity pulls each one down by 500 px/s² over its flight, and the repainted rect
        // holds every place it passes.
        const QPointF end = b->particle_pos(i, 0.5);
        // The pull adds 0.5 * 500 * 0.5² = 62.5 px to where the starting speed alone would bring
        // the particle.
        EXPECT_NEAR(end.y(), p.velocity.y() * 0.5 + 0.5 * 500 * 0.25, 1e-9);
        // Walks through the flight in steps of 10 ms with the whole dot, not just its centre. A
        // dot outside the rect would be cut off or leave a trace.
        for (qreal t = 0; t <= 0.5; t += 0.01) {
            const QPointF at = b->particle_pos(i, t);
            EXPECT_TRUE(b->boundingRect().contains(
                QRectF(at - QPointF(p.radius, p.radius), QSizeF(2 * p.radius, 2 * p.radius))));
        }
    }
    // It flies for half a second, rests out of sight, and is gone 1200 ms after it started.
    motion.run(480);
    EXPECT_TRUE(b->running());
    // 512 ms, just past the half second: the particles have stopped, but the item still exists.
    motion.run(32);
    EXPECT_FALSE(b->running());
    // Brings the total to 1184 ms, just before the end. Settling here gives a deletion that came
    // too early the chance to show; the next 32 ms cross the 1200.
    motion.run(1184 - 512);
    test::settle();
    ASSERT_FALSE(b.isNull());
    motion.run(32);
    test::settle();
    EXPECT_TRUE(b.isNull());
}

TEST_F(UiKit, TheSeedPinsTheBlobsAndTheBursts) {
    QGraphicsItem* s = stage();
    // Collects what was drawn at random for one seed: size, path and time of three blobs, then
    // speed and radius of the particles. Each call builds a new UI, so the draws start from the
    // beginning of the seed's sequence.
    auto looks = [&](std::uint64_t seed) {
        UI kit(store, i18n, QStringLiteral(":/assets"), {{}, seed});
        // Declared after the kit, so it is destroyed first and takes its blobs and the burst with
        // it. What is returned are plain values, not pointers to them.
        auto holder = std::make_unique<QGraphicsRectItem>(s);
        kit.animate_bg(holder.get(), 3);
        QList<QVariant> picks;
        for (Panel* blob : test::find_all<Panel>(holder.get())) {
            auto* loop = blob->findChild<QSequentialAnimationGroup*>();
            auto* out = qobject_cast<QVariantAnimation*>(loop->animationAt(0));
            picks << blob->size().width() << out->startValue() << out->endValue() << out->duration();
        }
        for (const Burst::Particle& p : kit.burst(holder.get(), {0, 0}, Qt::white)->particles())
            picks << p.velocity << p.radius;
        return picks;
    };
    EXPECT_EQ(looks(7), looks(7));
    // Guards against a seed that is ignored: with fixed looks the check above would pass as well.
    EXPECT_NE(looks(7), looks(8));
}

// A seed's blobs lie at these places on every build, amd64 and arm64 alike (make arm64 runs this
// under qemu): where the pictures of --screenshot compare across architectures. The margin
// leaves room for a fused multiply-add, not for the draws taken in another order.
TEST_F(UiKit, ASeedsBlobsLieAlikeOnEveryBuild) {
    UI kit(store, i18n, QStringLiteral(":/assets"), {{}, 7});
    // The holder hangs on the stage's root but is owned here, so it leaves the scene before the
    // fixture is torn down.
    auto holder = std::make_unique<QGraphicsRectItem>(stage());
    kit.animate_bg(holder.get(), 2);
    const auto blobs = test::find_all<Panel>(holder.get());
    ASSERT_EQ(blobs.size(), 2u);
    // Where a blob starts, where its way out ends, and how long that takes in milliseconds.
    struct Pinned { qreal side; QPointF start, end; int out_ms; };
    // The second row also depends on the first, since the draws come from one sequence: a draw
    // added or moved in the first blob shifts the numbers of the second.
    const Pinned pinned[] = {
        {294.760760888, {180.627434906, 744.336431213}, {238.584228312, 661.064313734}, 9273},
        {419.120810302, {-110.694109448, 1063.677554592}, {-144.220445822, 995.398212820}, 6074},
    };
    for (size_t i = 0; i < blobs.size(); ++i) {
        SCOPED_TRACE(i);
        auto* loop = blobs[i]->findChild<QSequentialAnimationGroup*>();
        ASSERT_TRUE(loop);
        auto* out = qobject_cast<QVariantAnimation*>(loop->animationAt(0));
        ASSERT_TRUE(out);
        const QPointF start = out->startValue().toPointF(), end = out->endValue().toPointF();
        EXPECT_NEAR(blobs[i]->size().width(), pinned[i].side, 1e-6);
        EXPECT_NEAR(start.x(), pinned[i].start.x(), 1e-6);
        EXPECT_NEAR(start.y(), pinned[i].start.y(), 1e-6);
        EXPECT_NEAR(end.x(), pinned[i].end.x(), 1e-6);
        EXPECT_NEAR(end.y(), pinned[i].end.y(), 1e-6);
        // Whole milliseconds, so this is compared exactly.
        EXPECT_EQ(out->duration(), pinned[i].out_ms);
    }
}

}  // namespace
}  // namespace tilvana

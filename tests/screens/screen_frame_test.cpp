// The frame the column screens share: the title and the back button stand in the same places on
// each of them, and back leads to the menu.

#include <gtest/gtest.h>

#include "screens/records_screen.h"
#include "screens/settings_screen.h"
#include "screen_helpers.h"

namespace tilvana {
namespace {

using namespace Qt::StringLiterals;
using test::only;
using test::scene_box;

// The back button the screen says it made; null when the screen is of another kind.
template <class S>
Button* back_of(Screen* s) {
    auto* screen = dynamic_cast<S*>(s);
    return screen ? screen->back_button() : nullptr;
}

class ScreenFrameTest : public test::ShellFixture {
protected:
    void open(ScreenId id) {
        launch();
        show(id);
        ASSERT_EQ(shell->current_name, id);
    }

    // The title, whichever kind of widget the screen made it from.
    Widget* title() const {
        if (Widget* label = only<Label>(current(), u"title"_s)) return label;
        const auto titles = test::find_all<Title>(current());
        return titles.size() == 1 ? titles.front() : nullptr;
    }
};

TEST_F(ScreenFrameTest, TheTitleAndTheBackButtonStandInTheSamePlacesOnEveryColumnScreen) {
    const QSize sizes[] = {{360, 640}, {540, 960}, {480, 640}, {1440, 2560}};
    for (const char* locale : {"fa", "en"}) {
        for (const QSize size : sizes) {
            SCOPED_TRACE(testing::Message() << locale << ' ' << size.width() << 'x' << size.height());
            make_services().i18n.set_locale(QString::fromLatin1(locale));
            window_size = size;
            launch();
            QRectF title_box, back_box;
            for (const ScreenId id : {ScreenId::records, ScreenId::settings, ScreenId::tasks}) {
                SCOPED_TRACE(screen_name(id).toStdString());
                show(id);
                ASSERT_EQ(shell->current_name, id);
                Widget* t = title();
                Widget* back = only(current(), u"back"_s);
                ASSERT_TRUE(t && back);
                if (title_box.isNull()) {
                    title_box = scene_box(t);
                    back_box = scene_box(back);
                    // Centred in the window, the title above the back button.
                    EXPECT_NEAR(title_box.center().x(), size.width() / 2.0, 0.5);
                    EXPECT_NEAR(back_box.center().x(), size.width() / 2.0, 0.5);
                    EXPECT_LT(title_box.bottom(), back_box.top());
                } else {
                    EXPECT_EQ(scene_box(t), title_box);
                    EXPECT_EQ(scene_box(back), back_box);
                }
            }
            close();
        }
    }
}

TEST_F(ScreenFrameTest, BackOnAColumnScreenLeadsToTheMenu) {
    const struct {
        ScreenId screen;
        Button* (*back)(Screen*);
    } cases[] = {
        {ScreenId::records, back_of<RecordsScreen>},
        {ScreenId::settings, back_of<SettingsScreen>},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(screen_name(c.screen).toStdString());
        make_services().i18n.set_locale(u"en"_s);
        open(c.screen);
        Button* back = c.back(current());
        ASSERT_TRUE(back);
        EXPECT_EQ(back->text(), u"↩ Back"_s);
        EXPECT_EQ(back->bg(), QColor(0x232a3d));
        test::click(view(), back);
        test::settle();
        EXPECT_EQ(shell->current_name, ScreenId::menu);
        close();
    }
}

}  // namespace
}  // namespace tilvana

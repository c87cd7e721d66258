// The global board against the real score server on a loopback port: claiming a name typed
// through the field (saved, taken, invalid without a request, Persian and composed input), the
// rows with their medals and the player's own row, the mode switch, the status line's parts,
// the offline forms once the server is gone, a reply without "top", and a reply that comes after
// the screen has gone.

#include <gtest/gtest.h>

#include <QInputMethodEvent>
#include <QPointer>
#include <QSet>
#include <QSignalSpy>

#include <iterator>
#include <memory>

#include "online/online_fixture.h"
#include "online/score_server.h"
#include "online/scripted_peer.h"
#include "screens/board_screen.h"
#include "screens/screen_toast.h"
#include "screen_helpers.h"

namespace tilvana {
namespace {

using namespace Qt::StringLiterals;

const QColor GOLD(UI::GOLD);
const QColor RED(0xe0455a);

class BoardTest : public test::ScreenTest {
protected:
    BoardTest() : ScreenTest(ScreenId::board) {}

    void SetUp() override {
        ScreenTest::SetUp();
        if (!ScoreServer::available()) GTEST_SKIP() << "tilvana-server is not part of this build";
        // The server's day is the test devices' day, so the rivals' daily scores count today.
        ASSERT_TRUE(server.start(db_dir.filePath(u"scores.db"_s), 0, ScoreServer::fixed_time()))
            << server.error.toStdString();
        point_at(server.url);
    }

    void point_at(const QString& url) {
        QFile f(dir.filePath(u"server.txt"_s));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(url.toUtf8());
    }

    // Another player on the same server, with a name and a score in each mode given.
    void rival(const QString& name, qint64 endless, qint64 daily = 0) {
        auto device = std::make_unique<Device>();
        device->point_at(server.url);
        Online& online = device->open_settled();
        ASSERT_EQ(device->claim(name), QString()) << name.toStdString();
        if (endless > 0) online.submit(endless, u"endless"_s);
        ASSERT_TRUE(device->settle());
        if (daily > 0) online.submit(daily, u"daily"_s);
        ASSERT_TRUE(device->settle());
        ASSERT_TRUE(device->store->pending_scores.isEmpty());
        rivals.push_back(std::move(device));
    }

    // The screen opened, and the board it asked for arrived.
    void open_settled() {
        open();
        settle_network();
    }

    BoardScreen* screen() const { return current_as<BoardScreen>(); }

    void type(const QString& text) {
        ASSERT_TRUE(screen()->nickname_field());
        test::click(view(), screen()->nickname_field());
        ASSERT_TRUE(screen()->nickname_field()->hasFocus());
        if (!text.isEmpty()) QTest::keyClicks(view()->viewport(), text);
    }
    // Presses the claim button and waits for the client's answer.
    void press_claim() {
        QSignalSpy answers(&services->online, &Online::nickname_result);
        test::click(view(), screen()->claim_button());
        if (answers.isEmpty()) {
            ASSERT_TRUE(answers.wait(20000));
        }
        settle_network();
    }

    // A row's cells, from the rank to the score: "rank|name|score".
    static Label* cell(Panel* row, const char16_t* name) {
        for (Label* l : test::find_all<Label>(row))
            if (l->objectName() == QStringView(name)) return l;
        return nullptr;
    }
    QStringList row_texts() const {
        QStringList out;
        for (Panel* row : screen()->rows()) {
            QStringList cells;
            for (const char16_t* name : {u"rank", u"name", u"score"})
                cells << (cell(row, name) ? cell(row, name)->text() : u"?"_s);
            out << cells.join(u'|');
        }
        return out;
    }
    std::vector<Toast*> toasts() const { return test::find_all<Toast>(current()); }
    QString last_toast() const { return toasts().empty() ? QString() : toasts().back()->text(); }
    QString t(const char16_t* key) const { return services->i18n.t(key); }

    QTemporaryDir db_dir;
    ScoreServer server;
    std::vector<std::unique_ptr<Device>> rivals;
};

TEST_F(BoardTest, ANameTypedInTheFieldIsClaimedSavedAndGivesWayToTheNicknameLine) {
    rival(u"Nima"_s, 900);
    arrange().store.pending_scores.set(u"endless"_s, 500);
    open_settled();
    EXPECT_EQ(screen()->mode(), u"endless"_s);
    EXPECT_EQ(row_texts(), QStringList{u"🥇|Nima|900"_s});
    ASSERT_TRUE(screen()->nickname_card());
    EXPECT_FALSE(screen()->nickname_line());
    EXPECT_EQ(screen()->nickname_field()->placeholder(), u"Nickname"_s);
    EXPECT_EQ(screen()->nickname_field()->max_length(), 18);
    // No name, no rank: the rank part is left out; the queued score is counted.
    EXPECT_EQ(screen()->status_line()->text(), t(u"pending_upload").replace(u"%s"_s, u"1"_s));

    type(u"  Sara "_s);
    const int coins = test::sounding(services->sfx, u"coin"_s);
    press_claim();
    EXPECT_EQ(services->online.nickname, u"Sara"_s);
    EXPECT_EQ(saved().nickname, u"Sara"_s);
    EXPECT_EQ(last_toast(), u"Saved!"_s);
    EXPECT_EQ(toasts().back()->color(), GOLD);
    if (audio->available()) {
        EXPECT_EQ(test::sounding(services->sfx, u"coin"_s), coins + 1);
    }
    EXPECT_FALSE(screen()->nickname_card());
    ASSERT_TRUE(screen()->nickname_line());
    EXPECT_EQ(screen()->nickname_line()->text(), u"👤 Sara"_s);
    EXPECT_EQ(screen()->nickname_line()->color(), GOLD);
    // The claim sent the queued score up; when it lands the board shown is asked for again, so
    // it shows the score ranked without a press.
    settle_network();
    EXPECT_EQ(row_texts(), (QStringList{u"🥇|Nima|900"_s, u"🥈|Sara|500"_s}));
    EXPECT_EQ(screen()->status_line()->text(), u"Your rank: 2"_s);
    EXPECT_TRUE(saved().pending_scores.isEmpty());
}

TEST_F(BoardTest, ANameHeldByAnotherPlayerIsTakenAndTheCardStays) {
    rival(u"Nima"_s, 900);
    open_settled();
    type(u"Nima"_s);
    press_claim();
    EXPECT_EQ(last_toast(), u"That name is taken"_s);
    EXPECT_EQ(toasts().back()->color(), RED);
    EXPECT_FALSE(services->online.has_nickname());
    EXPECT_TRUE(screen()->nickname_card());
    EXPECT_EQ(screen()->nickname_field()->text(), u"Nima"_s);
}

TEST_F(BoardTest, AnInvalidNameIsRefusedWithoutARequestAndTheFieldStopsAtEighteen) {
    open_settled();
    for (const QString& name : {u"a"_s, u"   "_s, QString()}) {
        SCOPED_TRACE(name.toStdString());
        screen()->nickname_field()->set_text(QString());
        if (!name.isEmpty()) type(name);
        test::click(view(), screen()->claim_button());
        EXPECT_EQ(last_toast(), u"2 to 18 characters"_s);
        EXPECT_EQ(toasts().back()->color(), RED);
    }
    settle_network();
    EXPECT_TRUE(network.sent_to(u"/nickname"_s).isEmpty());
    EXPECT_EQ(toasts().size(), 3u);  // a new toast leaves the older ones up

    screen()->nickname_field()->set_text(QString());
    type(u"abcdefghijklmnopqrstuvwxyz"_s);
    EXPECT_EQ(screen()->nickname_field()->text(), u"abcdefghijklmnopqr"_s);
}

TEST_F(BoardTest, EachRefusalSaysItsOwnReason) {
    open_settled();
    const std::pair<QString, const char16_t*> cases[] = {
        {u"a"_s, u"nickname_invalid"},
        {u"Sa\u200dra"_s, u"nickname_character"},
        {u"Sa\u200cra"_s, u"nickname_joiner"},
        {u"!!"_s, u"nickname_no_letter"},
        {u"Ali \u0639\u0644\u06cc"_s, u"nickname_scripts"},
        {u"\u0639\u0644\u06cc\u06f12"_s, u"nickname_digits"},
    };
    QSet<QString> texts;
    for (const auto& [name, key] : cases) {
        SCOPED_TRACE(QString::fromUtf16(key).toStdString());
        screen()->nickname_field()->set_text(name);
        test::click(view(), screen()->claim_button());
        EXPECT_EQ(last_toast(), t(key));
        EXPECT_EQ(toasts().back()->color(), RED);
        texts.insert(last_toast());
    }
    EXPECT_EQ(texts.size(), std::size(cases));
    settle_network();
    EXPECT_TRUE(network.sent_to(u"/nickname"_s).isEmpty());
}

TEST_F(BoardTest, PersianTypedOrComposedByAnInputMethodIsClaimedAsWritten) {
    open_settled();
    type(QString());
    // A Persian keyboard layout sends each letter as a key with its text.
    for (const QChar c : u"نیلوفر"_s) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(view()->viewport(), &press);
    }
    EXPECT_EQ(screen()->nickname_field()->text(), u"نیلوفر"_s);
    // The input method composes the rest of the word, then commits it.
    QInputMethodEvent composing(u"\u200Cآب"_s, {});
    QApplication::sendEvent(view(), &composing);
    EXPECT_EQ(screen()->nickname_field()->preedit(), u"\u200Cآب"_s);
    QInputMethodEvent commit(QString(), {});
    commit.setCommitString(u"\u200Cآبی"_s);
    QApplication::sendEvent(view(), &commit);
    EXPECT_EQ(screen()->nickname_field()->text(), u"نیلوفر\u200Cآبی"_s);
    // Enter claims as the button does.
    QSignalSpy answers(&services->online, &Online::nickname_result);
    QTest::keyClick(view()->viewport(), Qt::Key_Return);
    ASSERT_TRUE(answers.wait(20000));
    settle_network();
    EXPECT_EQ(services->online.nickname, u"نیلوفر\u200Cآبی"_s);
    EXPECT_EQ(network.sent_to(u"/nickname"_s).value(0).body.value(u"nickname"_s).toString(),
              u"نیلوفر\u200Cآبی"_s);
}

// A score queued while the screen shows goes up for a player who has a name; when it lands, the
// list and the status line show it without the player asking again.
TEST_F(BoardTest, AnUploadThatLandsRefreshesTheListAndTheRank) {
    rival(u"Nima"_s, 900);
    open_settled();
    type(u"Sara"_s);
    press_claim();
    EXPECT_EQ(row_texts(), QStringList{u"🥇|Nima|900"_s});
    QSignalSpy landed(&services->online, &Online::score_uploaded);
    services->online.submit(1500, u"endless"_s);
    ASSERT_TRUE(landed.wait(20000));
    settle_network();
    EXPECT_EQ(row_texts(), (QStringList{u"🥇|Sara|1500"_s, u"🥈|Nima|900"_s}));
    EXPECT_EQ(screen()->status_line()->text(), u"Your rank: 1"_s);
}

// Each row is made of cells in the reading order of the language, and a name in the other
// script keeps its own direction inside its cell: the rank leads, the score ends the row.
TEST_F(BoardTest, ARowsCellsFollowTheLanguageWhateverTheNamesScript) {
    rival(u"ستاره"_s, 900);
    rival(u"Rostam"_s, 800);
    open_settled();
    for (const char16_t* lang : {u"en", u"fa"}) {
        SCOPED_TRACE(QString::fromUtf16(lang).toStdString());
        services->i18n.set_locale(QString::fromUtf16(lang));
        screen()->relayout();
        settle_network();
        ASSERT_EQ(screen()->rows().size(), 2u);
        const bool rtl = QStringView(lang) == u"fa";
        for (Panel* row : screen()->rows()) {
            Label* rank = cell(row, u"rank");
            Label* name = cell(row, u"name");
            Label* score = cell(row, u"score");
            ASSERT_TRUE(rank && name && score);
            const qreal r = rank->sceneBoundingRect().center().x();
            const qreal n = name->sceneBoundingRect().center().x();
            const qreal c = score->sceneBoundingRect().center().x();
            EXPECT_TRUE(rtl ? (r > n && n > c) : (r < n && n < c)) << name->text().toStdString();
            EXPECT_EQ(name->direction(),
                      name->text().isRightToLeft() ? Qt::RightToLeft : Qt::LeftToRight);
            EXPECT_FALSE(name->sceneBoundingRect().intersects(score->sceneBoundingRect()));
        }
        EXPECT_EQ(cell(screen()->rows()[0], u"name")->text(), u"ستاره"_s);
        EXPECT_EQ(cell(screen()->rows()[1], u"name")->text(), u"Rostam"_s);
        // Scores end at one edge in every row.
        const auto score_edge = [&](Panel* row) {
            const QRectF box = cell(row, u"score")->sceneBoundingRect();
            return rtl ? box.left() : box.right();
        };
        EXPECT_EQ(score_edge(screen()->rows()[0]), score_edge(screen()->rows()[1]));
    }
}

TEST_F(BoardTest, RanksShowMedalsAndTheOwnRowAloneIsInTheAccentAndBold) {
    rival(u"Nima"_s, 900);
    rival(u"Leila"_s, 800);
    rival(u"Arash"_s, 600);
    Services& s = arrange(u"fa"_s);
    s.store.pending_scores.set(u"endless"_s, 500);
    open_settled();
    type(u"Sara"_s);
    press_claim();
    rival(u"Dara"_s, 500);  // the same score, another name
    test::click(view(), screen()->mode_button(u"endless"_s));
    settle_network();
    ASSERT_EQ(screen()->rows().size(), 5u);
    const QStringList texts = row_texts();
    EXPECT_EQ(texts[0], u"🥇|Nima|۹۰۰"_s);
    EXPECT_EQ(texts[1], u"🥈|Leila|۸۰۰"_s);
    EXPECT_EQ(texts[2], u"🥉|Arash|۶۰۰"_s);
    for (int i : {3, 4}) {
        SCOPED_TRACE(i);
        Panel* row = screen()->rows()[std::size_t(i)];
        const bool own = cell(row, u"name")->text() == u"Sara"_s;
        EXPECT_EQ(cell(row, u"score")->text(), u"۵۰۰"_s);
        EXPECT_EQ(row->color(), own ? services->ui.accent() : services->ui.panel_color());
        EXPECT_EQ(cell(row, u"name")->font().bold(), own);
        EXPECT_EQ(cell(row, u"score")->font().bold(), own);
        EXPECT_EQ(row->objectName(), own ? u"own_row"_s : u"row"_s);
    }
    EXPECT_TRUE(texts[3].startsWith(u"۴|"_s) || texts[4].startsWith(u"۴|"_s));
    EXPECT_FALSE(cell(screen()->rows()[0], u"name")->font().bold());
}

TEST_F(BoardTest, SwitchingModeShowsThatModesBoardAndAccentsItsButton) {
    rival(u"Nima"_s, 900, 300);
    rival(u"Leila"_s, 800);
    open_settled();
    EXPECT_EQ(screen()->mode_button(u"endless"_s)->bg(), services->ui.accent());
    EXPECT_EQ(screen()->mode_button(u"daily"_s)->bg(), QColor(UI::BUTTON_BG));
    EXPECT_EQ(screen()->mode_button(u"endless"_s)->text(), u"Play"_s);
    EXPECT_EQ(screen()->mode_button(u"daily"_s)->text(), u"Daily"_s);
    const int clicks = test::sounding(services->sfx, u"ui"_s);
    test::click(view(), screen()->mode_button(u"daily"_s));
    settle_network();
    EXPECT_EQ(screen()->mode(), u"daily"_s);
    if (audio->available()) {
        EXPECT_EQ(test::sounding(services->sfx, u"ui"_s), clicks + 1);
    }
    EXPECT_EQ(screen()->mode_button(u"daily"_s)->bg(), services->ui.accent());
    EXPECT_EQ(screen()->mode_button(u"endless"_s)->bg(), QColor(UI::BUTTON_BG));
    EXPECT_EQ(network.sent.last().query.queryItemValue(u"mode"_s), u"daily"_s);
    EXPECT_EQ(row_texts(), QStringList{u"🥇|Nima|300"_s});
    // A size change keeps the mode and asks for its board again.
    resize(QSize(540, 960));
    settle_network();
    EXPECT_EQ(screen()->mode(), u"daily"_s);
    EXPECT_EQ(row_texts(), QStringList{u"🥇|Nima|300"_s});
}

TEST_F(BoardTest, AnEmptyBoardSaysSoAndAnOnlinePlayerWithANameIsAskedToPlay) {
    // A server that takes no scores at the moment but shows its (empty) board.
    ScriptedPeer peer([](QTcpSocket& socket, const PeerRequest& request) {
        const bool board = request.target.startsWith("/api/kavoro/board");
        ScriptedPeer::reply(board ? 200 : 503, board ? R"({"top": []})" : "{}")(socket, request);
    });
    point_at(peer.url());
    Services& s = arrange();
    s.store.nickname = s.online.nickname = u"Sara"_s;
    s.store.pending_scores.set(u"endless"_s, 500);
    s.store.pending_scores.set(u"daily"_s, 40);
    open_settled();
    ASSERT_EQ(services->online.state, Net::ONLINE);
    ASSERT_EQ(services->store.pending_scores.size(), 2);
    EXPECT_TRUE(screen()->rows().empty());
    ASSERT_TRUE(screen()->empty_line());
    EXPECT_EQ(screen()->empty_line()->text(), u"No scores yet."_s);
    EXPECT_EQ(screen()->empty_line()->color(), QColor(UI::MUTED));
    EXPECT_EQ(screen()->status_line()->text(),
              t(u"pending_upload").replace(u"%s"_s, u"2"_s) + BoardScreen::SEPARATOR + u"Play to get ranked"_s);
    EXPECT_EQ(screen()->status_line()->color(), QColor(UI::MUTED));
}

TEST_F(BoardTest, WithTheServerStoppedEveryPartSaysOffline) {
    arrange().store.pending_scores.set(u"endless"_s, 500);
    launch();
    server.stop();
    // No request answered yet in this run: the line says the connection is being checked.
    services->online.state = Net::UNKNOWN;
    shell->show_screen(ScreenId::board);
    EXPECT_TRUE(screen()->status_line()->text().startsWith(u"Checking connection…"_s));
    settle_network();
    ASSERT_EQ(services->online.state, Net::OFFLINE);
    ASSERT_TRUE(screen()->empty_line());
    EXPECT_EQ(screen()->empty_line()->text(), u"Offline — your score will upload later."_s);
    // The list says it; the status line does not say it again.
    EXPECT_EQ(screen()->status_line()->text(), t(u"pending_upload").replace(u"%s"_s, u"1"_s));
    type(u"Sara"_s);
    press_claim();
    EXPECT_EQ(last_toast(), t(u"nickname_failed"));
    EXPECT_EQ(toasts().back()->color(), RED);
    EXPECT_TRUE(screen()->nickname_card());
    EXPECT_EQ(saved().pending_scores.get(u"endless"_s), 500);
}

TEST_F(BoardTest, ASuccessfulReplyWithoutTopIsAnEmptyBoard) {
    for (const QByteArray& body : {QByteArray("{}"), QByteArray("[1, 2]"), QByteArray("{\"top\": 5}")}) {
        SCOPED_TRACE(body.toStdString());
        ScriptedPeer peer(ScriptedPeer::reply(200, body));
        point_at(peer.url());
        open_settled();
        EXPECT_TRUE(screen()->rows().empty());
        ASSERT_TRUE(screen()->empty_line());
        EXPECT_EQ(screen()->empty_line()->text(), u"No scores yet."_s);
        close();
    }
}

TEST_F(BoardTest, AReplyThatArrivesAfterTheScreenIsGoneChangesNothing) {
    rival(u"Nima"_s, 900);
    launch();
    shell->show_screen(ScreenId::board);
    QPointer<BoardScreen> board = screen();
    ASSERT_TRUE(board);
    ASSERT_GT(network.running, 0);  // the board is still on its way
    shell->show_screen(ScreenId::menu);
    settle_network();
    EXPECT_FALSE(board);
    EXPECT_EQ(shell->current_name, ScreenId::menu);
    // Nor does one that the client raises later, with another board.
    emit services->online.board_result(BoardReply{true, {BoardEntry{1, u"X"_s, 5}}, std::nullopt});
    emit services->online.nickname_result(true, QString());
    EXPECT_EQ(shell->current_name, ScreenId::menu);
    EXPECT_TRUE(test::find_all<Toast>(current()).empty());
}

}  // namespace
}  // namespace tilvana

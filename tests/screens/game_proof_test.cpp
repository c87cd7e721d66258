// Games played through the real play screen go to the real score server with their proofs, and a
// server that ranks only replayed games takes each with its exact score: the seeded autoplay run
// (two endless games and the day's daily game) and an endless game played by taps with undos.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QSignalSpy>

#include <algorithm>
#include <random>

#include "game_fixture.h"
#include "online/score_server.h"

namespace tilvana {
namespace {

using namespace Qt::StringLiterals;

// 10:00 of the test devices' day at the server's +03:30.
const QString DEVICES_MORNING_UTC = u"2026-03-21T06:30:00Z"_s;

class GameProof : public test::GameTest {
protected:
    void SetUp() override {
        GameTest::SetUp();
        if (!ScoreServer::available()) GTEST_SKIP() << "tilvana-server is not part of this build";
        ASSERT_TRUE(server.start(db_dir.filePath(u"scores.db"_s), 0,
                                 ScoreServer::fixed_time(DEVICES_MORNING_UTC) + QStringList{u"--require-proof"_s}))
            << server.error.toStdString();
        QFile f(dir.filePath(u"server.txt"_s));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(server.url.toUtf8());
        f.close();
        arrange();
        QSignalSpy named(&services->online, &Online::nickname_result);
        services->online.claim_nickname(u"Sara"_s);
        ASSERT_TRUE(named.wait(20000) || !named.isEmpty());
        ASSERT_EQ(named.front().at(1).toString(), QString());
    }

    // The rows of a board as the server has it now, asked by a client of its own.
    QStringList server_rows(const QString& mode) {
        QSignalSpy spy(&services->online, &Online::board_result);
        services->online.fetch_board(mode);
        EXPECT_TRUE(spy.wait(20000) || !spy.isEmpty());
        if (spy.isEmpty()) return {u"<no answer>"_s};
        return rows_of(spy.front().at(0).value<BoardReply>());
    }

    // Every upload was accepted: none is left in the queue, none was refused.
    void expect_all_ranked() {
        settle_network();
        EXPECT_TRUE(services->store.pending_scores.isEmpty());
        for (const SentRequest& r : network.uploads())
            EXPECT_TRUE(r.body.contains(u"drops"_s)) << QJsonDocument(r.body).toJson().toStdString();
    }

    QTemporaryDir db_dir;
    ScoreServer server;
};

TEST_F(GameProof, TheSeededAutoplayRunsGamesRankWithTheirExactScores) {
    launch(false);
    QSignalSpy quits(shell.get(), &Shell::quit_requested);
    shell->autoplay_args.autoplay_seed = 7;
    shell->start(true);
    ASSERT_TRUE(wait_for([&] { return quits.count() == 1; }, 120000));
    expect_all_ranked();
    EXPECT_EQ(network.uploads().size(), 3);

    EXPECT_EQ(server_rows(u"endless"_s), QStringList{u"1 Sara "_s + QString::number(services->store.best_score)});
    const qint64 daily = services->store.daily_best.value(clock.today_key(), 0);
    ASSERT_GT(daily, 0);
    EXPECT_EQ(server_rows(u"daily"_s), QStringList{u"1 Sara "_s + QString::number(daily)});
}

TEST_F(GameProof, AnEndlessGameWithUndosRanksWithItsExactScore) {
    services->store.inventory[u"undo"_s] = 1;  // 3 free undos, then 30 more
    open();
    std::mt19937 pick(11);
    int drops = 0;
    int undos = 0;
    while (!game()->board().game_over()) {
        std::vector<int> open_columns;
        for (int c = 0; c < Board::COLS; ++c)
            if (game()->board().can_drop(c)) open_columns.push_back(c);
        ASSERT_FALSE(open_columns.empty());
        tap_column(open_columns[std::uniform_int_distribution<size_t>(0, open_columns.size() - 1)(pick)]);
        ++drops;
        if (drops % 5 == 0 && !game()->board().game_over()) {
            ASSERT_TRUE(board_view().undo_button()->isEnabled());
            test::click(view(), board_view().undo_button());
            test::settle();
            ++undos;
        }
        ASSERT_LT(drops, 2000);
    }
    ASSERT_TRUE(wait_idle());
    const qint64 score = game()->board().score();
    ASSERT_GT(score, 0);
    EXPECT_GE(undos, 4);  // past the free ones, into the item's
    const std::string& moves = game()->session().moves();
    EXPECT_EQ(std::count(moves.begin(), moves.end(), 'u'), undos);

    expect_all_ranked();
    ASSERT_EQ(network.uploads().size(), 1);
    const QJsonObject body = network.uploads().front().body;
    EXPECT_EQ(body.value(u"seed"_s).toInteger(), game()->session().seed());
    EXPECT_EQ(body.value(u"drops"_s).toString().toStdString(), moves);
    EXPECT_EQ(server_rows(u"endless"_s), QStringList{u"1 Sara "_s + QString::number(score)});
}

}  // namespace
}  // namespace tilvana

// A swing follows its sine there and back in whole steps, wakes only when the next step is due,
// and holds still while paused. Its clock is a counter the test moves.
#include <gtest/gtest.h>

#include <QTimer>

#include <cmath>
#include <vector>

#include "ui/swing.h"

namespace tilvana {
namespace {

struct SwingCase {
    qreal from, to;
    int leg_ms;
    qreal step;
};

const SwingCase CASES[] = {
    {0, 7, 1400, 1},           // Varid's bob
    {1.0, 1.03, 800, 2.0 / 288},  // a pulse: 4.32 steps, the top one never reached
    {10, -3, 500, 0.5},        // downward, in half steps
};

TEST(Swing, FollowsItsSineThereAndBackInWholeSteps) {
    for (const SwingCase& c : CASES) {
        SCOPED_TRACE(testing::Message() << c.from << ".." << c.to);
        QObject owner;
        Swing s(&owner, c.from, c.to, c.leg_ms, c.step, {}, [] { return qint64(0); });
        EXPECT_DOUBLE_EQ(s.value_at(0), c.from);
        EXPECT_NEAR(s.value_at(c.leg_ms), c.to, 1e-9);
        EXPECT_NEAR(s.value_at(c.leg_ms / 2), (c.from + c.to) / 2, 1e-9);
        EXPECT_NEAR(s.value_at(2 * c.leg_ms), c.from, 1e-9);
        for (qint64 t = 0; t <= 4 * c.leg_ms; t += 7) {
            const qreal stepped = s.stepped_at(t);
            const qreal steps = (stepped - c.from) / c.step;
            EXPECT_NEAR(steps, std::round(steps), 1e-9) << t;
            EXPECT_LE(std::abs(stepped - s.value_at(t)), c.step / 2 + 1e-9) << t;
        }
    }
}

TEST(Swing, TheNextChangeIsTheFirstMomentTheSteppedValueMoves) {
    for (const SwingCase& c : CASES) {
        SCOPED_TRACE(testing::Message() << c.from << ".." << c.to);
        QObject owner;
        Swing s(&owner, c.from, c.to, c.leg_ms, c.step, {}, [] { return qint64(0); });
        int changes = 0;
        for (qint64 t = 0; t < 4 * c.leg_ms;) {
            const qint64 next = s.next_change_after(t);
            ASSERT_GT(next, t);
            // Nothing moves before it (checked every millisecond); at it, the value has moved.
            for (qint64 u = t + 1; u < next; ++u) ASSERT_EQ(s.stepped_at(u), s.stepped_at(t)) << u;
            EXPECT_NE(s.stepped_at(next), s.stepped_at(t)) << next;
            if (next < 4 * c.leg_ms) ++changes;
            t = next;
        }
        // Over two periods, one wake per step each way: not one a frame.
        const int steps = int(std::lround(std::abs(c.to - c.from) / c.step));
        EXPECT_EQ(changes, 2 * 2 * steps);
    }
}

TEST(Swing, AppliesEachStepOnceAndHoldsStillWhilePaused) {
    qint64 now = 0;
    std::vector<qreal> applied;
    QObject owner;
    auto* s = new Swing(&owner, 0, 7, 1400, 1, [&](qreal v) { applied.push_back(v); },
                        [&] { return now; });
    EXPECT_EQ(applied, std::vector<qreal>{0});
    auto* timer = s->findChild<QTimer*>();
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), s->next_change_after(0));

    now = 1400;  // the top
    s->update_now();
    EXPECT_EQ(applied, (std::vector<qreal>{0, 7}));
    s->update_now();  // no step since: nothing applied
    EXPECT_EQ(applied.size(), 2u);

    s->pause();
    EXPECT_FALSE(s->running());
    EXPECT_FALSE(timer->isActive());
    now = 60000;
    s->update_now();
    EXPECT_EQ(applied.size(), 2u);
    EXPECT_EQ(s->elapsed(), 1400);

    s->resume();  // on from where it stood, not from a minute later
    EXPECT_TRUE(s->running());
    EXPECT_EQ(s->elapsed(), 1400);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), s->next_change_after(1400) - 1400);
    now = 60000 + 1400;  // back at the bottom
    s->update_now();
    EXPECT_EQ(applied.back(), 0);
}

}  // namespace
}  // namespace tilvana

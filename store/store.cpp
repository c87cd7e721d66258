/*
 * Pairs the rules of Progress with writes of the save file. A method calls the rule by its
 * qualified name, since the plain name would call the method itself, and then chooses between
 * save(), save_soon() and save_in_background(). Where a rule returns false, nothing is written.
 */
#include "store/store.h"

namespace tilvana {

// The Progress base is built before _file, so its fields exist when _file calls set_fields()
// during its own construction.
Store::Store(QString data_dir, I18n& i18n, const Clock& clock, QObject* parent)
    : QObject(parent), _i18n(i18n), _clock(clock),
      _file(std::move(data_dir),
            {[this] { return to_fields(); }, [this](const SaveValue::Map& fields) { set_fields(fields); }}) {
    connect(&_file, &SaveFile::written, this, &Store::written);
    connect(&_file, &SaveFile::cannot_save, this, &Store::cannot_save);
    connect(&_file, &SaveFile::noticed, this, &Store::noticed);
}

// ---- The rules of progress, each with its write ----

GameOverResult Store::record_game_over(qint64 score, const QString& daily_key) {
    const GameOverResult result = Progress::record_game_over(score, daily_key, _clock.today());
    save_in_background();
    return result;
}

void Store::add_coins(qint64 amount) {
    Progress::add_coins(amount);
    save_soon();
}

bool Store::buy_look(ShopKind kind, const QString& id) {
    if (!Progress::buy_look(kind, id)) return false;
    // The result of save() is not passed on: true means the purchase was accepted, not that it is
    // on the disk.
    save();
    return true;
}

bool Store::select_look(ShopKind kind, const QString& id) {
    if (!Progress::select_look(kind, id)) return false;
    save();
    return true;
}

bool Store::unlock(Achievement which) {
    if (!Progress::unlock(which)) return false;
    save_soon();
    return true;
}

bool Store::collect_fal(const QString& id) {
    if (!Progress::collect_fal(id)) return false;
    save();
    return true;
}

void Store::set_setting(Setting which, bool on) {
    Progress::set_setting(which, on);
    save();
}

void Store::set_notify_hour(qint64 hour) {
    notify_hour = hour;
    save();
}

// Written in the background: a goal is reached in the middle of play.
void Store::reach_goal() {
    Progress::reach_goal();
    save_in_background();
}

void Store::reset_progress() {
    Progress::reset();
    save();
}

}  // namespace tilvana

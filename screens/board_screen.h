#pragma once
// The global board: the board of one mode (endless or daily) as the server sent it, the
// nickname card for a player without a name, and one status line about the connection, the
// scores waiting for upload and the player's rank. It works only through the leaderboard client,
// asking for boards, claiming names and listening to its two answers while the screen exists.

#include <QString>
#include <QVariantMap>

#include <vector>

#include "app/shell.h"
#include "services/online.h"

namespace tilvana {

class Button;
class Label;
class Panel;
class ScrollList;
class TextField;

class BoardScreen : public Screen {
    Q_OBJECT

public:
    static constexpr int TOAST_MS = 1800;
    static inline const QString SEPARATOR = QStringLiteral("  •  ");

    explicit BoardScreen(Services& s);

    void start() override;
    void relayout() override;

    QString mode() const { return _mode; }
    // The status line as it stands now, from the client's state.
    QString status_text() const;

    // What the last build (and the last board reply) made, for tests and tools.
    Button* mode_button(const QString& mode) const;
    Panel* nickname_card() const { return _card; }
    TextField* nickname_field() const { return _field; }
    Button* claim_button() const { return _claim; }
    Label* nickname_line() const { return _nickname; }
    Label* status_line() const { return _status; }
    ScrollList* list() const { return _list; }
    const std::vector<Panel*>& rows() const { return _rows; }
    Label* empty_line() const { return _empty; }
    Button* back_button() const { return _back; }

private:
    void build();
    void rebuild();
    void switch_mode(const QString& mode);
    void claim();
    void on_nickname(bool ok, const QString& message);
    // The text key of the toast for a refused claim: `message` of nickname_result.
    static QString refusal_key(const QString& message);
    void on_board(const BoardReply& board);
    void refresh_status();
    void show_toast(const QString& text, QColor color);
    QString rank_mark(qint64 rank) const;

    QString _mode = QStringLiteral("endless");
    int _fs = 15;
    bool _list_says_connection = false;  // the list shows why it is empty: no connection

    Button* _endless = nullptr;
    Button* _daily = nullptr;
    Panel* _card = nullptr;
    TextField* _field = nullptr;
    Button* _claim = nullptr;
    Label* _nickname = nullptr;
    Label* _status = nullptr;
    ScrollList* _list = nullptr;
    std::vector<Panel*> _rows;
    Label* _empty = nullptr;
    Button* _back = nullptr;
};

}  // namespace tilvana

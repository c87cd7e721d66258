#pragma once
// A board's top rows as the API writes them: [{"rank":1,"nickname":"…","score":9}, …]. A store
// that keeps a board's rows may keep them written so too, once for every change, rather than
// have them written again for every request.

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "server/json.h"
#include "server/score_store.h"

namespace tilvana {

// The first count rows (all of them when there are fewer).
inline std::string board_rows_json(const std::vector<BoardRow>& rows, std::size_t count) {
    std::string top = "[";
    for (std::size_t i = 0; i < std::min(count, rows.size()); ++i) {
        if (i > 0) top.push_back(',');
        top += JsonObjectWriter()
                   .field("rank", rows[i].rank)
                   .field("nickname", std::string_view(rows[i].nickname))
                   .field("score", rows[i].score)
                   .finish();
    }
    top.push_back(']');
    return top;
}

}  // namespace tilvana

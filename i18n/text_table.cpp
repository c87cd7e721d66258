// The text table: every text the player reads, in English and Persian.
//
// The Persian texts hold zero-width non-joiners (U+200C) inside words, written here as the
// character itself: it is invisible in most editors, so edit those words with care (the tests
// check that the usual ones keep it).
#include "i18n/i18n.h"

namespace tilvana {

namespace {
// Each row is a key, its English text and its Persian text, in that order. Both texts of a row
// hold the same number of %s marks, though the words around them move: "+%s coins" puts its plus
// sign after the mark in Persian. Where a row has two marks, as in tasks_done_count, the done
// count comes first and the total second in both languages, so a new wording must keep that order.
// Neighbouring literals join with nothing between them, so a piece that runs on needs its own
// closing space, and a lost comma would melt two texts into one.
const I18n::Entry TABLE[] = {
    // Main menu, screen titles and navigation
    {"title", "Tilvana", "Tilvana"},
    {"play", "Play", "بازی"},
    {"daily_short", "Daily", "چالش روزانه"},
    {"leaderboard", "Global board", "جدول جهانی"},
    {"fal", "Fal & Treasury", "فال و گنجینه"},
    {"shop", "Shop", "فروشگاه"},
    {"records", "Records", "رکوردها"},
    {"settings", "Settings", "تنظیمات"},
    {"missions", "Today's Missions", "مأموریت‌های امروز"},
    {"tasks_history", "Past days", "روزهای گذشته"},
    {"back", "Back", "بازگشت"},
    {"menu", "Menu", "منو"},
    {"save_failed",
     "Your progress can't be saved. The game can't write to %s",
     "پیشرفتت ذخیره نمی‌شود. بازی نمی‌تواند در این پوشه چیزی بنویسد: %s"},

    // Varid, the owl on the main menu
    {"char_welcome", "Hi! I'm Varid. Let's play!", "سلام! من واریدم. بزن بریم!"},
    {"char_streak_risk",
     "%s days in a row — play today's challenge to keep it!",
     "%s روز پیاپی! چالش امروز رو هم بزن که از دستش ندی 🔥"},
    {"char_pending",
     "I'll upload your score when you're online.",
     "هر وقت آنلاین شدی، امتیازتو می‌فرستم."},
    {"char_top_rank", "You're #%s in the world!", "تو رتبهٔ %s جهانی هستی! 🌍"},
    {"char_done_today", "Nice, today's done. One more?", "دمت گرم، کار امروز تمومه. یه دست دیگه؟"},
    {"char_first_game",
     "Your first game — I'll be right here.",
     "اولین بازیته — من همین‌جا کنارتم."},
    {"char_beat_best", "Your record is %s. Beat it?", "رکوردت %s امتیازه. می‌شکنیش؟"},
    {"char_idle", "Ready when you are.", "هر وقت آماده بودی، منم هستم."},

    // Missions: their texts, the done toast and the missions screen
    {"m_score", "Score %s in one game", "در یک بازی %s امتیاز بگیر"},
    {"m_merges", "Make %s merges", "%s بار ادغام کن"},
    {"m_stones", "Break %s stones", "%s سنگ بشکن"},
    {"m_tile", "Make tile %s", "کاشی %s را بساز"},
    {"m_games", "Play %s games", "%s بار بازی کن"},
    {"m_chain", "Make a x%s chain", "زنجیره ×%s بساز"},
    {"mission_done", "Mission done! +%s coins", "مأموریت انجام شد! %s+ سکه"},
    {"tasks_today", "Today", "امروز"},
    {"tasks_history_empty",
     "No past days yet — come back tomorrow.",
     "هنوز روزی پشت سر نگذاشته‌ای — فردا دوباره سر بزن."},
    {"tasks_done_count", "%s of %s done", "%s از %s انجام شد"},

    // Play screen: header, toasts, game-over panel and tutorial
    {"score", "Score", "امتیاز"},
    {"best", "Best", "بهترین"},
    {"next", "Next", "بعدی"},
    {"undo", "Undo", "برگرداندن"},
    {"undo_extra", "Undo refill used: 30 more undos", "یک شارژ برگرداندن خرج شد: ۳۰ برگرداندن دیگر"},
    {"moves", "Moves: %s", "حرکت‌ها: %s"},
    {"level", "Level %s", "مرحلهٔ %s"},
    {"goal", "Goal: make tile %s", "هدف: کاشی %s را بساز"},
    {"goal_done", "Goal reached! 🎉", "به هدف رسیدی! 🎉"},
    {"poem_unlocked", "New poem in your treasury!", "شعری تازه به گنجینه‌ات اضافه شد!"},
    {"combo", "Chain x%s!", "زنجیره ×%s!"},
    {"ach_unlocked", "Achievement: %s", "دستاورد: %s"},
    {"daily_rules",
     "60 moves — max score! Stones block the board.",
     "۶۰ حرکت — بیشترین امتیاز!\n"
     "سنگ‌ها را با ادغام کنارشان بشکن."},
    {"game_over", "Game Over", "بازی تمام شد"},
    {"new_best", "New Best!", "رکورد تازه!"},
    {"daily_best_today", "Today's best: %s", "بهترین امتیاز امروز: %s"},
    {"share_result", "Copy & send result", "کپی و ارسال نتیجه"},
    {"copied", "Copied — paste it in Telegram!", "کپی شد — حالا در تلگرام بفرستش!"},
    {"copy_failed", "Couldn't copy — try again.", "کپی نشد؛ دوباره امتحان کن."},
    {"retry", "Try Again", "دوباره امتحان کن"},
    {"tutorial_1",
     "Tap or drag on a column to drop the tile there.",
     "روی یک ستون بزن یا بکش تا کاشی همان‌جا بیفتد."},
    {"tutorial_2",
     "Equal neighbours merge: two make double, three make four times. Chain merges for big scores!",
     "کاشی‌های مساویِ کنار هم ادغام می‌شوند: دو کاشی دو برابر و سه کاشی چهار برابر می‌شوند.\n"
     "زنجیره بساز تا امتیازت چند برابر شود!"},
    {"tutorial_3",
     "Stones can't merge — destroy them by merging next to them. Watch for new rows rising!",
     "سنگ‌ها ادغام نمی‌شوند — با ادغامِ کنارشان نابودشان کن.\n"
     "مواظب ردیف‌های جدید باش که از پایین می‌آیند!"},
    {"tutorial_ok", "Got it!", "فهمیدم!"},

    // Achievement names (unlock toast and records list)
    {"ach_merge1", "First merge", "اولین ادغام"},
    {"ach_tile64", "Make tile 64", "ساخت کاشی ۶۴"},
    {"ach_tile256", "Make tile 256", "ساخت کاشی ۲۵۶"},
    {"ach_tile1024", "Make tile 1024", "ساخت کاشی ۱۰۲۴"},
    {"ach_tile2048", "Make tile 2048", "ساخت کاشی ۲۰۴۸"},
    {"ach_chain3", "x3 chain", "زنجیره ×۳"},
    {"ach_chain5", "x5 chain", "زنجیره ×۵"},
    {"ach_score10k", "Score 10,000", "امتیاز ۱۰٬۰۰۰"},
    {"ach_games25", "Play 25 games", "۲۵ بار بازی"},
    {"ach_daily1", "Play a daily challenge", "اولین چالش روزانه"},

    // Records and settings screens
    {"top_scores", "Top Scores", "بهترین امتیازها"},
    {"empty_scores", "No games yet — go play!", "هنوز بازی نکرده‌ای — برو بازی کن!"},
    {"achievements", "Achievements", "دستاوردها"},
    {"sound", "Sound", "صدای افکت‌ها"},
    {"music", "Music", "موسیقی"},
    {"vibration", "Vibration", "لرزش"},
    {"notifications", "Reminders", "یادآوری‌ها"},
    {"on", "On", "روشن"},
    {"off", "Off", "خاموش"},
    {"notif_time", "Remind me at", "ساعت یادآوری"},
    {"notif_fix", "Reminders not arriving?", "یادآوری‌ها نمی‌رسند؟"},
    {"reset_progress", "Reset progress", "پاک کردن پیشرفت"},
    {"reset_confirm", "Delete all records and achievements?", "همهٔ رکوردها و دستاوردها پاک شوند؟"},
    {"confirm", "Yes, delete", "بله، پاک کن"},
    {"about", "About", "دربارهٔ بازی"},
    {"about_text",
     "Tilvana v2 — a Persian merge puzzle.",
     "Tilvana — نسخهٔ ۲\n"
     "یک بازی پازل فارسی که با عشق ساخته شده ❤️"},
    {"privacy", "Privacy", "حریم خصوصی"},
    {"privacy_text",
     "No personal data is collected. The global board sends the score server a random "
     "anonymous id; only if you pick a nickname are that name and your best scores sent too. "
     "No ads, no analytics.",
     "این بازی هیچ اطلاعات شخصی از تو جمع نمی‌کند؛ نه نام، نه راه تماس، نه موقعیت مکانی.\n"
     "تنها اجازه‌ای که شاید بخواهد، نمایش یادآوری‌هاست و همه‌چیز جز جدول جهانی بدون اینترنت "
     "کار می‌کند.\n"
     "پیشرفت و تنظیماتت روی همین دستگاه می‌ماند و با حذف بازی پاک می‌شود؛ برای جدول جهانی فقط "
     "یک شناسهٔ ناشناسِ تصادفی به سرور امتیازها می‌رود و اگر نام مستعاری انتخاب کنی، آن نام و "
     "بهترین امتیازهایت هم.\n"
     "نه تبلیغی در کار است و نه آمارگیری."},
    {"credits", "Credits & sources", "سازندگان و منابع"},
    {"credits_text",
     "Poems: classical Persian public domain.",
     "شعرها از دیوان‌ها و منظومه‌های شش شاعر کلاسیک فارسی آمده‌اند — حافظ، سعدی، مولانا، خیام، "
     "عطار و فردوسی — و در مالکیت عمومی‌اند.\n"
     "قلم‌ها: Vazirmatn و Noto Emoji، هر کدام با مجوز SIL Open Font License.\n"
     "موتور بازی: Qt، با مجوز GNU LGPL نسخهٔ ۳.\n"
     "موسیقی و صداهای بازی را خودمان ساخته‌ایم.\n"
     "تصویرها را هم برای همین بازی کشیده‌ایم."},

    // Shop: items, themes and fal-card frames
    {"tab_items", "Items", "ابزارها"},
    {"tab_themes", "Looks", "ظاهر"},
    {"item_undo", "Undo pack", "بستهٔ برگرداندن"},
    {"item_undo_icon", "undo", "undo"},
    {"item_undo_desc",
     "30 refills: when a game's own undos run out, each gives it 30 more.",
     "۳۰ شارژ: هر شارژ، وقتی برگرداندن‌های بازی تمام شد، ۳۰ تای دیگر می‌دهد."},
    {"item_shield", "Streak shield", "سپر روزهای پیاپی"},
    {"item_shield_icon", "shield", "shield"},
    {"item_shield_desc",
     "Keeps your streak if you miss one day.",
     "اگر یک روز بازی نکنی، روزهای پیاپی‌ات از دست نمی‌رود."},
    {"item_key", "Treasury key", "کلید گنجینه"},
    {"item_key_icon", "key", "key"},
    {"item_key_desc",
     "Unlocks one more poem in your treasury.",
     "یک شعر تازه از گنجینه را باز می‌کند (فال روزانه همیشه رایگان است)."},
    {"item_reroll", "Mission swap", "تعویض مأموریت"},
    {"item_reroll_icon", "dice", "dice"},
    {"item_reroll_desc", "Swap one of today's missions.", "یکی از مأموریت‌های امروز را عوض کن."},
    {"owned", "You have: %s", "موجودی‌ات: %s"},
    {"buy", "Buy", "خرید"},
    {"bought", "Purchased!", "خرید انجام شد!"},
    {"not_enough", "Not enough coins", "سکه‌ات کافی نیست"},
    {"items_hint",
     "Items are unlimited — buy as many as you like.",
     "از هر ابزار هر چند تا خواستی بخر؛ سقفی در کار نیست."},
    {"active", "Active", "فعال"},
    {"select", "Select", "انتخاب"},
    {"theme_classic", "Classic", "کلاسیک"},
    {"theme_sunset", "Sunset", "غروب"},
    {"theme_neon", "Neon", "نئون"},
    {"theme_garden", "Garden", "باغ"},
    {"theme_desc", "Tile colour palette.", "پالت رنگ کاشی‌ها و پس‌زمینه."},
    {"frame_classic", "Gold frame", "قاب طلایی"},
    {"frame_turquoise", "Turquoise frame", "قاب فیروزه‌ای"},
    {"frame_rosewater", "Rosewater frame", "قاب گلبهی"},
    {"frame_lapis", "Lapis frame", "قاب لاجوردی"},
    {"frame_desc", "Frame for your fal card.", "قابی برای کارت فالت."},

    // Leaderboard screen
    {"nickname", "Nickname", "نام مستعار"},
    {"nickname_hint",
     "Pick a unique name for the global board.",
     "یک نام یکتا برای جدول جهانی انتخاب کن."},
    {"nickname_set", "Choose a name", "انتخاب نام"},
    {"nickname_saved", "Saved!", "ذخیره شد!"},
    {"nickname_taken", "That name is taken", "این نام قبلاً گرفته شده"},
    {"nickname_invalid", "2 to 18 characters", "بین ۲ تا ۱۸ حرف"},
    {"nickname_character",
     "The name has a hidden or unusual character — retype it.",
     "این نام کاراکتری پنهان یا نامعمول دارد؛ دوباره تایپش کن."},
    {"nickname_joiner",
     "Remove the invisible joiner: it only goes between two Persian letters.",
     "نیم‌فاصله فقط بین دو حرف فارسی می‌آید؛ آن را بردار."},
    {"nickname_no_letter",
     "Use at least one letter or digit.",
     "نام باید دست‌کم یک حرف یا رقم داشته باشد."},
    {"nickname_scripts",
     "Use the letters of one alphabet only, Persian or Latin.",
     "فقط با حروف یک الفبا بنویس؛ یا فارسی یا لاتین."},
    {"nickname_digits",
     "Use one kind of digits, Persian or Latin, not both.",
     "رقم‌ها را از یک نوع بنویس؛ یا فارسی یا لاتین."},
    {"nickname_failed",
     "Couldn't save the name — check your connection and try again.",
     "نام ذخیره نشد؛ اتصالت را بررسی کن و دوباره امتحان کن."},
    {"checking_note", "Checking connection…", "در حال بررسی اتصال…"},
    {"offline_note",
     "Offline — your score will upload later.",
     "اتصال برقرار نیست — امتیازت بعداً فرستاده می‌شود."},
    {"board_empty", "No scores yet.", "هنوز امتیازی ثبت نشده."},
    {"your_rank", "Your rank: %s", "رتبهٔ تو: %s"},
    {"unranked", "Play to get ranked", "بازی کن تا رتبه بگیری"},
    {"pending_upload", "%s waiting to upload", "%s نتیجه در صف ارسال"},

    // Reminder notifications
    {"notif_daily_title", "Your fal is waiting", "فال امروزت منتظر توست ✨"},
    {"notif_daily_body",
     "Open the game to read it — today's challenge is ready too.",
     "یک سر به بازی بزن و فالت را بخوان؛ چالش امروز هم آماده است."},
    {"notif_streak_title", "%s days in a row!", "🔥 %s روز پیاپی"},
    {"notif_streak_body",
     "Finish today's challenge to keep your streak.",
     "چالش امروز را تمام کن تا روزهای پیاپی‌ات از دست نرود."},
    {"notif_streak_shield",
     "You have a shield — but why spend it? Today's challenge is enough.",
     "سپر داری، ولی حیف است خرجش کنی — کافی است چالش امروز را تمام کنی."},
    {"notif_comeback_title", "It's been a few days", "چند روزی است که سر نزده‌ای"},
    {"notif_comeback_body",
     "Your treasury misses you — come and read today's fal.",
     "گنجینه‌ات دلتنگ توست؛ بیا و فال امروزت را بخوان."},

    // Fal and treasury screen
    {"fal_title", "Your Hafez fal", "فال حافظ تو"},
    {"fal_open", "Read your fal", "فالت را بخوان"},
    {"fal_locked",
     "Today's fal arrives the next time you open the game. Until then, try today's challenge.",
     "دفعهٔ بعد که بازی را باز کنی، فال امروزت می‌رسد؛ تا آن وقت سری به چالش امروز بزن."},
    {"ledger_count", "Fals received: %s", "%s فال گرفته‌ای"},
    {"treasury", "Poetry Treasury", "گنجینهٔ شعر"},
    {"treasury_locked_hint",
     "Reach goals & play daily to collect all poems",
     "به هدف‌ها برس و هر روز بازی کن تا همهٔ شعرها را جمع کنی"},
    {"use_key", "Use a key", "استفاده از کلید"},
    {"verse_returned",
     "This poem came to you before, on %s.",
     "این شعر پیش‌تر هم به فالت آمده بود — %s"},
    {"fal_interp", "Interpretation", "تعبیر"},
    {"share_fal", "Copy & send my fal", "کپی و ارسال فالم"},
    {"share_poem", "Copy & send this poem", "کپی و ارسال این شعر"},
    {"nowruz", "Happy Nowruz!", "نوروزت پیروز! 🌱"},
    {"yalda", "Happy Yalda night!", "شب یلدا مبارک! 🍉"},

    // Share texts: the store line at the end of every share
    {"share_store_line", "Get \"Tilvana\" on %s", "بازی «Tilvana» را از %s نصب کن"},

    // Ways to play (settings) and what a screen reader says on the board
    {"accessibility", "Accessibility", "دسترس‌پذیری"},
    {"reduce_motion", "Reduce motion", "کاهش حرکت"},
    {"large_text", "Larger text", "متن درشت‌تر"},
    {"high_contrast_tiles", "High-contrast tiles", "کاشی‌های پرکنتراست"},
    {"a11y_column", "Column %s", "ستون %s"},
    {"a11y_column_empty", "empty", "خالی"},
    {"a11y_column_full", "full", "پر"},
    {"a11y_tile", "Tile %s", "کاشی %s"},
    {"a11y_stone", "Stone", "سنگ"},
    {"a11y_next", "Next tile: %s", "کاشی بعدی: %s"},
    {"a11y_score", "Score: %s", "امتیاز: %s"},
    {"a11y_dropped", "Dropped into column %s.", "کاشی را در ستون %s انداختی."},
    {"a11y_merged", "Merged into %s.", "ادغام شد: کاشی %s."},
    {"a11y_no_merge", "No merge.", "ادغامی نشد."},
    {"a11y_stones_broken", "Stones broken: %s.", "سنگ‌های شکسته: %s."},
    {"a11y_game_over", "Game over. Score: %s.", "بازی تمام شد. امتیازت: %s."},
    {"a11y_last_move", "Last move", "آخرین حرکت"},
};
}  // namespace

// Gives the address of the first row. The array lives as long as the program, so the pointer stays
// valid and nobody has to free it. No closing row marks the end of the table: a loop over it must
// stop at table_size(), since the row after the last one is outside the array. TABLE itself is in
// the unnamed namespace, so code in other source files reaches the rows through this pair of
// functions and cannot name the array.
const I18n::Entry* I18n::table() { return TABLE; }
// The compiler works out the count as the bytes of the whole array divided by the bytes of one
// row: if a row took 24 bytes, a table of 240 bytes would give 10. A row added or removed
// therefore changes the result without an edit here. This holds only while TABLE is a true array
// in view of this line; on the pointer that table() returns, the same division would measure the
// pointer and not the rows. The cast turns the unsigned size into the int that the signature
// promises.
int I18n::table_size() { return int(sizeof TABLE / sizeof TABLE[0]); }

}  // namespace tilvana

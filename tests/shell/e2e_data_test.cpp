// The demo's item lookup in the running browser against the reference page server: the page's
// script loads the shipped item master data into the local database on the first start, and the
// stock-count page shows an item's description as its code is entered.

#include <sqlite3.h>

#include "e2efixture.h"

namespace {

int countItems(const std::string& path) {
    sqlite3* db = nullptr;
    int count = -1;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT count(*) FROM items", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            count = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return count;
}

TEST_F(EndToEnd, StockCountLooksTheScannedItemUpInTheLocalDatabase) {
    const QString cache = home.Path() + "/Cache/";
    ASSERT_TRUE(QDir().mkpath(cache));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TOVIK_EXAMPLES_DIR "/demo/scripts/items.js"), cache + "items.js"));
    ASSERT_NO_FATAL_FAILURE(OpenDemoPage("stockcount"));
    const std::string database = (cache + "sqlite.db").toStdString();
    EXPECT_GE(countItems(database), 300) << "the shipped items were loaded on the first start";

    CTovikPage* page = CTovikPage::Current();
    auto* item = dynamic_cast<CControlInput*>(Named("item"));
    ASSERT_NE(item, nullptr);
    auto keys = [&](const QString& text) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        QTest::keyClicks(target, text);
        target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
        QTest::keyClick(target, Qt::Key_Return);
    };
    struct Case {
        const char* code;
        const char* description;
    };
    const Case cases[] = {
        {"4000000010005", "Paint brush, fine"},
        {"4000000011859", "Washer, M12"},
        {"40000000100", "Not in the item list"},
    };
    for (const Case& c : cases) {
        page->SetFocusTo(item);
        item->SetEditText("");
        keys(c.code);
        EXPECT_EQ(Named("descr")->WindowText(), c.description) << c.code;
    }
    EXPECT_EQ(Named("prompt")->WindowText(), "Type the quantity counted");

    CloseBrowser();
    // Closed cleanly: the write-ahead log was folded back into the database and removed.
    EXPECT_FALSE(QFile::exists(cache + "sqlite.db-wal"));
    EXPECT_GE(countItems(database), 300);
}

}  // namespace

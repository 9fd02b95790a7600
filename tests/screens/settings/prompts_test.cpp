/*
 * Tests the prompt library used by the settings page (PromptsPageState) and the use-prompt sheet
 * (UsePromptState). Both list the .txt files of PromptStore::defaultFolder() followed by the two
 * built-in prompts, whose titles and texts come from translations. PromptStore turns a title into
 * a file name that can neither hide the file nor leave the folder, and refuses prompts over
 * maxPromptBytes. The page creates, edits, saves and deletes prompts and emits a notice for each
 * outcome, while the sheet only reads and copies. Helpers read and write the disk directly, so the
 * tests check files and not only the model.
 */
#include "prompt_store.h"
#include "prompts_page_state.h"
#include "use_prompt_state.h"

#include "full_disk.h"
#include "log_capture.h"
#include "notice_recorder.h"
#include "temp_home.h"
#include "translation_controller.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>

namespace {
// Lists every regular file, hidden ones included, in name order. It does not filter by extension,
// so any temporary or stray file would show up in the assertions.
QStringList txtFiles(const QString &folder) {
    return QDir(folder).entryList({QStringLiteral("*")}, QDir::Files | QDir::Hidden, QDir::Name);
}

QByteArray readFile(const QString &path) {
    QFile file(path);
    // A file that is missing or cannot be opened yields the marker text "<missing>", so a
    // comparison fails visibly instead of matching empty content.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    // An ASSERT inside a void helper returns only from the helper; the calling test goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Takes the list by value, so the caller's list keeps its order.
QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

QStringList titles(const PromptListModel &model) {
    QStringList out;
    for (const PromptEntry &e : model.entries())
        out << e.title;
    return out;
}
} // namespace

class PromptsTest : public TempHomeTest {
protected:
    // The locale is fixed to en_US so the default titles and texts compared below are the English
    // ones. folder is read after TempHomeTest::SetUp, so it points inside the temporary home.
    void SetUp() override {
        TempHomeTest::SetUp();
        i18n.initTranslations();
        i18n.changeLocale(QStringLiteral("en_US"));
        folder = PromptStore::defaultFolder();
        page.setI18n(&i18n);
    }
    QString translator() const { return i18n.text("settings.prompts.default_prompts.translator"); }
    QString writer() const { return i18n.text("settings.prompts.default_prompts.writer"); }
    // Fills both editor fields as a user would before savePrompt.
    void edit(const QString &title, const QString &content) {
        page.setTitleText(title);
        page.setContentText(content);
    }

    TranslationController i18n{nullptr};
    QString folder;
    PromptsPageState page;
};

// Each of <>:"/\|?* becomes an underscore, and so does each dot in a leading run of dots. An empty
// title becomes a single underscore, while spaces, later dots and non-ASCII text are kept. For
// "../../etc/passwd", the first two dots and both slashes change and the middle ".." stays, giving
// ___.._etc_passwd with no separator left.
TEST(PromptStore, FileNameForTitle) {
    const struct {
        const char *title;
        const char *file;
    } cases[] = {
        {"a/b:c", "a_b_c.txt"},
        {R"(<>:"/\|?*)", "_________.txt"},
        {"Übersetzer 🌍", "Übersetzer 🌍.txt"},
        {"  ", "  .txt"},
        // Never hidden, never special, never outside the folder.
        {"", "_.txt"},
        {".", "_.txt"},
        {"..", "__.txt"},
        {".hidden", "_hidden.txt"},
        {"../../etc/passwd", "___.._etc_passwd.txt"},
        {"a.b.", "a.b..txt"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(PromptStore::fileNameForTitle(QString::fromUtf8(c.title)),
                  QString::fromUtf8(c.file))
            << c.title;
}

TEST_F(PromptsTest, FirstOpenCreatesTheFolderAndShowsTheTwoDefaults) {
    // The temporary home is new, so the folder does not exist until initPrompts makes it.
    ASSERT_FALSE(QDir(folder).exists());
    page.initPrompts();
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_FALSE(page.loading());
    ASSERT_EQ(page.prompts()->rowCount(), 2);
    EXPECT_EQ(titles(*page.prompts()), QStringList({translator(), writer()}));
    for (const PromptEntry &e : page.prompts()->entries()) {
        EXPECT_TRUE(e.isDefault);
        // A default has no file path until it is saved, because its text lives only in
        // translations.
        EXPECT_TRUE(e.filePath.isEmpty());
        EXPECT_FALSE(e.content.isEmpty());
    }
    EXPECT_EQ(page.prompts()->entries().at(0).content,
              i18n.text("settings.prompts.default_prompts.translator_content"));
}

TEST_F(PromptsTest, ReadsOnlyTxtFilesAsUtf8AndAFileReplacesTheDefaultOfItsTitle) {
    QDir().mkpath(folder);
    writeFile(folder + "/Summary.txt", QString::fromUtf8("Fasse zusammen: «ä» 🌍\n").toUtf8());
    writeFile(folder + "/" + translator() + ".txt", "my own translator");
    writeFile(folder + "/notes.md", "not a prompt");
    // Upper.TXT is skipped, so the .txt match is case-sensitive; below, a directory named
    // folder.txt is skipped as well.
    writeFile(folder + "/Upper.TXT", "not a prompt either");
    QDir().mkpath(folder + "/folder.txt");
    page.initPrompts();

    const QStringList got = titles(*page.prompts());
    ASSERT_EQ(got.size(), 3);
    // Files are listed before defaults. The file named like the translator replaces that default,
    // which gives three rows and not four.
    EXPECT_EQ(got.last(), writer()) << "defaults come after the files";
    EXPECT_EQ(sorted(got), sorted({"Summary", translator(), writer()}));
    // Rows 0 and 1 are the two files. Their content is read only when a prompt is selected.
    for (int row = 0; row < 2; ++row) {
        const PromptEntry e = page.prompts()->entries().at(row);
        EXPECT_TRUE(e.content.isEmpty()) << "the list reads no contents";
        EXPECT_FALSE(e.isDefault) << "a file named like a default can be deleted";
        page.selectPrompt(row);
        EXPECT_EQ(page.contentText(), e.title == "Summary"
                                          ? QString::fromUtf8("Fasse zusammen: «ä» 🌍\n")
                                          : QString("my own translator"));
    }
}

// A prompt is a message: one over 1 MB is refused with a notice wherever it
// would be loaded or added, and costs nothing before.
TEST_F(PromptsTest, PromptsOverOneMegabyteAreRefusedWithANotice) {
    UsePromptState sheet;
    sheet.setI18n(&i18n);
    QDir().mkpath(folder);
    const struct {
        const char *title;
        qint64 bytes;
        bool accepted;
    } sizes[] = {{"Exactly", PromptStore::maxPromptBytes, true},
                 {"Over", PromptStore::maxPromptBytes + 1, false}};
    for (const auto &size : sizes) {
        // Three bytes a character, so that the limit falls inside one.
        const QByteArray text = QString::fromUtf8("€").repeated(size.bytes / 3).toUtf8() +
                                QByteArray(size.bytes % 3, 'x');
        ASSERT_EQ(text.size(), size.bytes);
        writeFile(folder + "/" + size.title + ".txt", text);
        const QStringList expected =
            size.accepted ? QStringList() : QStringList("notice.prompt_too_large");

        page.initPrompts();
        // indexOf returns a qsizetype, narrowed to int for selectPrompt.
        const int row = int(titles(*page.prompts()).indexOf(size.title));
        NoticeRecorder notices;
        page.selectPrompt(row);
        EXPECT_EQ(notices.keys(), expected) << size.title << " selected";
        // A refused prompt leaves nothing selected (-1) and the editor empty. An accepted one
        // fills it with bytes/3 + bytes%3 characters, since each € is one UTF-16 unit.
        EXPECT_EQ(page.selectedIndex(), size.accepted ? row : -1) << size.title;
        EXPECT_EQ(page.contentText().size(), size.accepted ? size.bytes / 3 + size.bytes % 3 : 0);

        notices.clear();
        sheet.loadPrompts();
        const int card = int(titles(*sheet.prompts()).indexOf(size.title));
        // The sheet refuses the same file: promptContent gives empty text and copying leaves the
        // clipboard unchanged. Each of the two calls raises one notice.
        EXPECT_EQ(sheet.promptContent(card).size(), size.accepted ? page.contentText().size() : 0);
        QGuiApplication::clipboard()->setText("before");
        sheet.copyPrompt(card);
        EXPECT_EQ(QGuiApplication::clipboard()->text() == "before", !size.accepted);
        EXPECT_EQ(notices.keys().size(), size.accepted ? 0 : 2) << size.title << " used, copied";

        notices.clear();
        page.createNewPrompt();
        // The same over-limit text typed into the editor is refused at save, so no "Typed
        // Over.txt" is written.
        edit(QString("Typed ") + size.title, QString::fromUtf8(text));
        page.savePrompt();
        EXPECT_EQ(notices.keys(), expected) << size.title << " added";
        EXPECT_EQ(QFile::exists(folder + "/Typed " + size.title + ".txt"), size.accepted);
    }
}

TEST_F(PromptsTest, SheetCardsShowTheBeginningOfEachTextWithoutACutCharacter) {
    QDir().mkpath(folder);
    // 4095 ASCII bytes, then a four-byte character across the preview's end.
    const QByteArray text = QByteArray(4095, 'a') + QString::fromUtf8("🌍 and more").toUtf8();
    writeFile(folder + "/Long.txt", text);
    UsePromptState sheet;
    sheet.setI18n(&i18n);
    sheet.loadPrompts();
    const PromptListModel &model = *sheet.prompts();
    const QString preview = model.data(model.index(0), PromptListModel::PreviewRole).toString();
    // The preview stops at the 4095 ASCII characters. The four-byte emoji that would cross the
    // preview's end is dropped whole rather than split.
    EXPECT_EQ(preview, QString(4095, 'a'));
    // Row 2 is the writer default, after Long and the translator; its short text is previewed
    // whole.
    EXPECT_EQ(model.data(model.index(2), PromptListModel::PreviewRole).toString(),
              i18n.text("settings.prompts.default_prompts.writer_content"));
    // promptContent reads the full file and not the shortened preview.
    EXPECT_EQ(sheet.promptContent(0), QString::fromUtf8(text));
}

TEST_F(PromptsTest, AFolderThatCannotBeMadeShowsTheDefaultsAndSaysWhy) {
    // A file where the folder should be.
    QDir().mkpath(QFileInfo(folder).path());
    // A regular file sits at the folder's own path, so creating the folder fails.
    writeFile(folder, "in the way");
    LogCapture log;
    page.initPrompts();
    EXPECT_EQ(titles(*page.prompts()), QStringList({translator(), writer()}));
    // The failure is only logged; the page still shows the two defaults and leaves the loading
    // state.
    EXPECT_TRUE(log.contains("Error initializing prompts: "));
    EXPECT_FALSE(page.loading());
}

TEST_F(PromptsTest, SaveWritesTheFileUnderTheReplacedTitleAndListsItBack) {
    page.initPrompts();
    edit("a/b:c", QString::fromUtf8("Zeile 1\nZeile 2 ✓"));
    page.savePrompt();
    // A new prompt is appended after the two defaults, at row 2, and becomes the selection.
    EXPECT_EQ(page.selectedIndex(), 2) << "the new prompt is selected";
    EXPECT_EQ(page.prompts()->entries().at(2).title, "a/b:c");
    EXPECT_EQ(txtFiles(folder), QStringList({"a_b_c.txt"}));
    EXPECT_EQ(readFile(folder + "/a_b_c.txt"), QString::fromUtf8("Zeile 1\nZeile 2 ✓").toUtf8());

    PromptsPageState reopened;
    reopened.setI18n(&i18n);
    reopened.initPrompts();
    // After a reload the title comes from the file name, so "a/b:c" reads back as a_b_c and is
    // listed before the defaults.
    EXPECT_EQ(titles(*reopened.prompts()), QStringList({"a_b_c", translator(), writer()}));
}

TEST_F(PromptsTest, HiddenOrSpecialTitlesStayInsideTheFolder) {
    page.initPrompts();
    for (const char *title : {"..", ".", ".bashrc", "../escape"}) {
        page.createNewPrompt();
        edit(title, "x");
        page.savePrompt();
    }
    EXPECT_EQ(txtFiles(folder), sorted({"__.txt", "___escape.txt", "_bashrc.txt", "_.txt"}));
    // The folder's parent holds no files, so none of the special titles wrote outside the folder.
    EXPECT_EQ(txtFiles(QFileInfo(folder).path()), QStringList()) << "nothing beside the folder";
}

TEST_F(PromptsTest, EmptyTitleOrContentIsRefusedAndChangesNothing) {
    page.initPrompts();
    QSignalSpy notes(&page, &PromptsPageState::notify);
    for (const auto &[title, content] :
         {std::pair<QString, QString>{"", "text"}, {"title", ""}, {"", ""}}) {
        edit(title, content);
        page.savePrompt();
    }
    // Each of the three empty cases emits one notify; the key is checked on the first.
    ASSERT_EQ(notes.size(), 3);
    EXPECT_EQ(notes.at(0).at(0).toString(), "settings.prompts.empty_fields_error");
    EXPECT_EQ(page.prompts()->rowCount(), 2);
    EXPECT_EQ(page.selectedIndex(), -1);
    EXPECT_TRUE(txtFiles(folder).isEmpty());

    // Nothing is trimmed: a single space is accepted as both title and content.
    edit(" ", " ");
    page.savePrompt();
    EXPECT_EQ(txtFiles(folder), QStringList({" .txt"})) << "white space counts as text";
}

TEST_F(PromptsTest, AFailedWriteIsReportedAndTheEntryHasNoFile) {
    page.initPrompts();
    // A directory at the target path makes the file write fail.
    QDir().mkpath(folder + "/Blocked.txt"); // a folder where the file should go
    QSignalSpy notes(&page, &PromptsPageState::notify);
    LogCapture log;
    edit("Blocked", "text");
    page.savePrompt();
    ASSERT_EQ(notes.size(), 1);
    EXPECT_EQ(notes.at(0).at(0).toString(), "settings.prompts.save_file_error");
    EXPECT_TRUE(log.contains("Error saving prompt to file: "));
    ASSERT_EQ(page.prompts()->rowCount(), 3) << "the entry stays for this visit";
    // The entry stays listed for this visit but records no file path.
    EXPECT_TRUE(page.prompts()->entries().at(2).filePath.isEmpty());
}

TEST_F(PromptsTest, OnAFullDiskTheSavedFileKeepsItsOldTextWhole) {
    page.initPrompts();
    const QString before = QString("old text ").repeated(100);
    edit("Kept", before);
    page.savePrompt();
    QSignalSpy toasts(&page, &PromptsPageState::notify);
    {
        // Writes fail while FullDisk is in scope. The checks below show the old Kept.txt survives
        // whole and no extra file is left behind.
        FullDisk disk;
        page.setContentText(QString("new text ").repeated(100));
        page.savePrompt();
    }
    ASSERT_EQ(toasts.size(), 1);
    EXPECT_EQ(toasts.at(0).at(0).toString(), "settings.prompts.save_file_error");
    EXPECT_EQ(readFile(folder + "/Kept.txt"), before.toUtf8()) << "never cut short";
    EXPECT_EQ(txtFiles(folder), QStringList({"Kept.txt"})) << "no temporary file left";
}

TEST_F(PromptsTest, RenamingASavedPromptLeavesTwoFiles) {
    page.initPrompts();
    edit("Old", "content");
    page.savePrompt();
    // The row count stays 3, so the selected entry takes the new title. Old.txt stays on disk and
    // comes back as its own prompt after a reload.
    edit("New", "content 2");
    page.savePrompt();
    EXPECT_EQ(page.prompts()->rowCount(), 3);
    EXPECT_EQ(txtFiles(folder), QStringList({"New.txt", "Old.txt"}));
    EXPECT_EQ(readFile(folder + "/Old.txt"), "content");

    page.initPrompts();
    EXPECT_EQ(sorted(titles(*page.prompts())), sorted({"New", "Old", translator(), writer()}));
}

TEST_F(PromptsTest, SavingADefaultWritesAFileAndItStaysDefaultUntilReload) {
    page.initPrompts();
    page.selectPrompt(1);
    EXPECT_EQ(page.titleText(), writer());
    page.setContentText("better writer");
    page.savePrompt();
    // The in-memory entry stays a default until reload. After reload the writer file replaces that
    // default and moves ahead of the translator default.
    EXPECT_TRUE(page.prompts()->entries().at(1).isDefault);
    EXPECT_EQ(readFile(folder + "/" + writer() + ".txt"), "better writer");
    page.initPrompts();
    EXPECT_EQ(page.prompts()->rowCount(), 2);
    EXPECT_EQ(page.prompts()->entries().at(0).title, writer());
    EXPECT_FALSE(page.prompts()->entries().at(0).isDefault);
}

TEST_F(PromptsTest, DeleteAsksFirstRefusesDefaultsAndKeepsTheSelection) {
    // QAbstractItemModelTester checks every row insertion and removal the model signals during the
    // test.
    QAbstractItemModelTester tester(page.prompts());
    page.initPrompts();
    for (const char *title : {"A", "B", "C"}) {
        page.createNewPrompt();
        edit(title, QString("text of ") + title);
        page.savePrompt();
    }
    // Rows: T, W, A, B, C
    QSignalSpy notes(&page, &PromptsPageState::notify);
    QSignalSpy asks(&page, &PromptsPageState::deleteConfirmationRequested);

    // Row 0 is a default: deletePrompt answers with default_error, and confirmDeletePrompt leaves
    // it in place as well.
    page.deletePrompt(0);
    EXPECT_EQ(notes.takeFirst().at(0).toString(), "settings.prompts.default_error");
    page.confirmDeletePrompt(0);
    EXPECT_EQ(page.prompts()->rowCount(), 5) << "a default is never deleted";

    page.selectPrompt(4); // C
    page.deletePrompt(2); // A
    ASSERT_EQ(asks.size(), 1);
    EXPECT_EQ(asks.at(0).at(0).toInt(), 2);
    EXPECT_EQ(page.prompts()->rowCount(), 5) << "nothing happens before the confirmation";
    page.confirmDeletePrompt(2);
    EXPECT_EQ(notes.takeFirst().at(0).toString(), "settings.prompts.deleted_success");
    // Deleting A, above the selected C, moves C from row 4 to row 3, and the selection follows it.
    EXPECT_EQ(page.selectedIndex(), 3);
    EXPECT_EQ(page.titleText(), "C");
    EXPECT_EQ(page.prompts()->entries().at(3).title, "C");
    EXPECT_EQ(txtFiles(folder), QStringList({"B.txt", "C.txt"}));

    page.selectPrompt(2);        // B
    page.confirmDeletePrompt(3); // C, below the selection
    EXPECT_EQ(page.selectedIndex(), 2);
    EXPECT_EQ(page.titleText(), "B");

    page.confirmDeletePrompt(2); // the selected B
    EXPECT_EQ(page.selectedIndex(), -1);
    EXPECT_TRUE(page.titleText().isEmpty());
    EXPECT_TRUE(page.contentText().isEmpty());
    EXPECT_TRUE(txtFiles(folder).isEmpty());
}

TEST_F(PromptsTest, AFileThatCannotBeDeletedStaysListedAndTheUserIsTold) {
    page.initPrompts();
    edit("Stuck", "text");
    page.savePrompt();
    // A folder now stands where the file was: removing it fails, even for root.
    QFile::remove(folder + "/Stuck.txt");
    QDir().mkpath(folder + "/Stuck.txt/inside");
    QSignalSpy toasts(&page, &PromptsPageState::notify);
    NoticeRecorder notices;
    LogCapture log;
    // The removal fails, so the row and the selection stay and only the not_deleted notice is
    // recorded.
    page.confirmDeletePrompt(2);
    EXPECT_EQ(notices.keys(), QStringList({"notice.not_deleted.prompt"}));
    EXPECT_TRUE(log.contains("Error deleting prompt file: "));
    EXPECT_EQ(toasts.size(), 0) << "no success is claimed";
    EXPECT_EQ(titles(*page.prompts()).at(2), "Stuck");
    EXPECT_EQ(page.selectedIndex(), 2);
}

TEST_F(PromptsTest, ConfirmationReplacesOnlyTheFirstPlaceholder) {
    i18n.changeLocale("en_US");
    page.initPrompts();
    edit("X", "y");
    page.savePrompt();
    const QString raw = i18n.text("settings.prompts.delete_confirm_message");
    QString expected = raw;
    // Only the first "{0}" of the raw message is replaced with the title.
    expected.replace(raw.indexOf("{0}"), 3, "X");
    EXPECT_EQ(page.deleteConfirmMessage(2), expected);
    // A title that itself holds the placeholder stays as typed.
    PromptsPageState other;
    other.setI18n(&i18n);
    other.initPrompts();
    other.setTitleText("{0}{0}");
    other.setContentText("c");
    other.savePrompt();
    // The title "{0}{0}" appears once in the message, so the inserted title is not substituted
    // again.
    EXPECT_EQ(other.deleteConfirmMessage(other.selectedIndex()).count("{0}{0}"), 1);
}

TEST_F(PromptsTest, UsePromptSheetReadsTheFolderAndCopiesTheStoredText) {
    UsePromptState sheet;
    sheet.setI18n(&i18n);
    sheet.loadPrompts();
    EXPECT_TRUE(QDir(folder).exists());
    EXPECT_EQ(titles(*sheet.prompts()), QStringList({translator(), writer()}));

    // Fifteen lines plus leading and trailing spaces check that content is neither trimmed nor
    // cut.
    const QString longText = QString("line\n").repeated(15) + "  trailing  ";
    writeFile(folder + "/Long.txt", longText.toUtf8());
    sheet.loadPrompts();
    ASSERT_EQ(sheet.prompts()->rowCount(), 3);
    // Long sorts first, before the two defaults.
    EXPECT_EQ(sheet.promptContent(0), longText) << "sent unchanged";
    QSignalSpy notes(&sheet, &UsePromptState::notify);
    sheet.copyPrompt(0);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), longText);
    EXPECT_EQ(notes.at(0).at(0).toString(), "settings.prompts.copied_to_clipboard");
    EXPECT_EQ(txtFiles(folder), QStringList({"Long.txt"})) << "the sheet never writes";
}

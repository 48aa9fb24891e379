/*
 * Drives the file panels through their real modal dialogs. Each test first schedules a step with
 * whenShown, then calls the panel method, which blocks inside the dialog's event loop. The step
 * finds the open modal dialog by object name, checks its widgets, and accepts or rejects it. The
 * test then checks the returned choice or path, for the JSON export folder dialog and for the save
 * dialog of each file type.
 */
#include "Views/DialogFilePanels.h"
#include "Views/JSONExportFolderDialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include <gtest/gtest.h>

namespace {

// Runs the step on the modal dialog once it is shown; the dialog must be the open modal window.
template <typename Dialog> void whenShown(const QString& objectName, std::function<void(Dialog&)> step)
{
    // A zero timer fires only once events are processed, which happens inside the modal loop the
    // panel call starts. That is why whenShown must run before the call.
    QTimer::singleShot(0, [objectName, step] {
        auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
        if (!dialog || dialog->objectName() != objectName) {
            ADD_FAILURE() << "no " << objectName.toStdString() << " is open";
            // Closing whatever modal window is open lets the blocked panel call return instead of
            // hanging the test.
            if (QWidget* other = QApplication::activeModalWidget())
                other->close();
            return;
        }
        step(*dialog);
    });
}

} // namespace

TEST(ExportPanelsTest, TheFolderChoiceShowsMessagePromptAndACheckedBoxEveryTime)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    DialogFilePanels panels(nullptr);
    // The box must start checked on both passes, so unchecking it in the first pass must not carry
    // over to the second.
    for (const bool uncheck : {true, false}) {
        SCOPED_TRACE(uncheck);
        whenShown<JSONExportFolderDialog>(
            QStringLiteral("jsonExportFolderDialog"), [&](JSONExportFolderDialog& dialog) {
                const auto* message = dialog.findChild<QLabel*>(QStringLiteral("jsonExportFolderMessage"));
                ASSERT_TRUE(message);
                EXPECT_EQ(message->text(), u"Choose where Morrowlark should create the JSON export folder.");
                EXPECT_EQ(message->textFormat(), Qt::PlainText);
                auto* box = dialog.findChild<QCheckBox*>(QStringLiteral("includeAttachmentsBox"));
                ASSERT_TRUE(box);
                EXPECT_EQ(box->text(), u"Include attachments");
                EXPECT_EQ(box->toolTip(), u"Copy only the attachments referenced by the exported conversation JSON.");
                EXPECT_TRUE(box->isChecked());
                if (uncheck)
                    box->setChecked(false);
                // The dialog embeds a file browser that must open at the folder passed as the
                // starting place.
                auto* browser = dialog.findChild<QFileDialog*>(QStringLiteral("jsonExportFolderBrowser"));
                ASSERT_TRUE(browser);
                EXPECT_EQ(QDir(browser->directory()), QDir(folder.path()));
                // The browser's own accept button says the prompt.
                QPushButton* accept = nullptr;
                // The accept button is found by its text, which must equal the prompt given to
                // jsonExportFolderChoice below.
                for (QPushButton* button : browser->findChildren<QPushButton*>()) {
                    if (button->text() == u"Export Library JSON")
                        accept = button;
                }
                ASSERT_TRUE(accept);
                accept->click();
            });
        // This blocks until the scheduled step clicks accept.
        const std::optional<FilePanels::JSONExportFolderChoice> choice =
            panels.jsonExportFolderChoice(QStringLiteral("Export Library JSON"), folder.path());
        ASSERT_TRUE(choice);
        EXPECT_EQ(QDir(choice->destination), QDir(folder.path()));
        // includeAttachments follows the box as it was when accepted.
        EXPECT_EQ(choice->includeAttachments, !uncheck);
    }
}

TEST(ExportPanelsTest, ClosingTheFolderChoiceCancels)
{
    DialogFilePanels panels(nullptr);
    whenShown<JSONExportFolderDialog>(QStringLiteral("jsonExportFolderDialog"),
                                      [](JSONExportFolderDialog& dialog) { dialog.reject(); });
    // No starting folder is passed here.
    EXPECT_FALSE(panels.jsonExportFolderChoice(QStringLiteral("Export JSON"), std::nullopt));
}

TEST(ExportPanelsTest, TheSaveDialogAllowsOnlyItsTypeAndSuggestsTheName)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    DialogFilePanels panels(nullptr);
    // Each type must offer exactly one name filter, and accepting must return the suggested name
    // unchanged inside the given folder.
    const struct {
        FilePanels::SaveFileType type;
        const char* name;
        const char* filter;
    } rows[] = {
        {FilePanels::SaveFileType::pdf, "Chat-2024-03-05_21-30.pdf", "PDF document (*.pdf)"},
        {FilePanels::SaveFileType::csv, "chat-2024-03-05.csv", "Comma-separated values (*.csv)"},
        {FilePanels::SaveFileType::plainText, "chat-2024-03-05.txt", "Plain text (*.txt)"},
        {FilePanels::SaveFileType::html, "chat-2024-03-05.html", "HTML document (*.html *.htm)"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        whenShown<QFileDialog>(QStringLiteral("exportSaveDialog"), [&](QFileDialog& dialog) {
            EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
            EXPECT_EQ(dialog.nameFilters(), QStringList{QString::fromUtf8(row.filter)});
            EXPECT_EQ(QDir(dialog.directory()), QDir(folder.path()));
            // accept is not public on QFileDialog, so it is invoked by name through the
            // meta-object system.
            QMetaObject::invokeMethod(&dialog, "accept");
        });
        const std::optional<QString> path = panels.saveFilePath(row.type, QString::fromUtf8(row.name), folder.path());
        ASSERT_TRUE(path);
        EXPECT_EQ(QFileInfo(*path).fileName(), QString::fromUtf8(row.name));
        EXPECT_EQ(QDir(QFileInfo(*path).path()), QDir(folder.path()));
    }
}

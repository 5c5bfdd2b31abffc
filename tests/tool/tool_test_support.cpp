/*
 * Drives modal dialogs from a timer while a test action runs, and captures standard output in a
 * temporary file. runWithDialogs starts a 10 ms timer and then calls the action. A dialog opened
 * by the action runs its own event loop, so the timer's slot fires inside that loop, records what
 * it sees in a SeenDialog and answers with the next Answer. StdoutCapture points descriptor 1 at
 * an unlinked temporary file when it is built. It points it back on the first text() call or in
 * the destructor, whichever comes first, and later calls return the stored string.
 */
#include "tool_test_support.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

// Answers are used strictly in order, one for each new modal widget. The result lists the dialogs
// in the order they appeared, including a file dialog that was answered with a failure.
std::vector<SeenDialog> runWithDialogs(const std::function<void()>& action,
                                       const std::vector<Answer>& answers)
{
    std::vector<SeenDialog> seen;
    size_t next = 0;
    // A QPointer turns null once the answered dialog is deleted. A later dialog that happens to
    // get the same address is then not taken for the one already answered.
    QPointer<QWidget> last;
    // Measures time from the start of the action: after 20 seconds any new dialog counts as
    // unexpected, even if answers remain.
    QElapsedTimer clock;
    clock.start();

    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&]() {
        QWidget* modal = QApplication::activeModalWidget();
        // The same modal widget is seen again on every tick until it closes. Returning here keeps
        // it from being answered twice.
        if (!modal || modal == last)
            return;
        // Rejecting or closing a dialog nobody expects lets the action's modal loop return, so the
        // test fails instead of hanging.
        if (next >= answers.size() || clock.elapsed() > 20000) {
            ADD_FAILURE() << "unexpected dialog: " << modal->windowTitle().toStdString();
            if (auto* d = qobject_cast<QDialog*>(modal))
                d->reject();
            else
                modal->close();
            return;
        }
        last = modal;
        const Answer& a = answers[next++];
        SeenDialog s;
        s.title = modal->windowTitle();
        s.hasParent = modal->parentWidget() != nullptr;
        if (auto* fd = qobject_cast<QFileDialog*>(modal)) {
            s.fileDialog = true;
            s.directory = fd->directory().absolutePath();
            // The name field and the button box are found by object name among the dialog's own
            // children. If there is no name field, the recorded name shows that instead.
            auto* edit = fd->findChild<QLineEdit*>("fileNameEdit");
            s.fileName = edit ? edit->text() : QString("<no line edit>");
            s.nameFilters = fd->nameFilters();
            seen.push_back(s);
            if (!a.fileDialog) {
                ADD_FAILURE() << "a file dialog where a message box was expected";
                fd->reject();
            } else if (a.path.isEmpty()) {
                fd->reject();
            } else {
                // Typing the path and clicking Open makes the dialog check and accept the path as
                // it would for a user. Without an Open button the dialog is accepted directly.
                edit->setText(a.path);
                auto* box = fd->findChild<QDialogButtonBox*>("buttonBox");
                QAbstractButton* open = box ? box->button(QDialogButtonBox::Open) : nullptr;
                if (open)
                    open->click();
                else
                    static_cast<QDialog*>(fd)->accept();
            }
        } else if (auto* mb = qobject_cast<QMessageBox*>(modal)) {
            s.text = mb->text();
            s.icon = mb->icon();
            s.buttons = mb->standardButtons();
            seen.push_back(s);
            // A message box that comes where a file dialog was expected is still confirmed, after
            // the failure is recorded, so the action can go on.
            if (a.fileDialog)
                ADD_FAILURE() << "a message box where a file dialog was expected: "
                              << mb->text().toStdString();
            QAbstractButton* ok = mb->button(QMessageBox::Ok);
            if (ok)
                ok->click();
            else
                mb->reject();
        } else {
            ADD_FAILURE() << "unknown modal widget";
            modal->close();
        }
    });
    timer.start();
    action();
    timer.stop();
    // next counts the answers used. A smaller count means an expected dialog never opened.
    EXPECT_EQ(next, answers.size()) << "not every expected dialog appeared";
    return seen;
}

StdoutCapture::StdoutCapture()
{
    // Flushing first sends output that is already buffered to the real stdout rather than into the
    // capture.
    fflush(stdout);
    saved_ = dup(STDOUT_FILENO);
    char name[] = "/tmp/rwsettool-stdout-XXXXXX";
    file_ = mkstemp(name);
    // Unlinking at once leaves a file with no name, which disappears when file_ is closed.
    unlink(name);
    dup2(file_, STDOUT_FILENO);
}

StdoutCapture::~StdoutCapture()
{
    // Restores stdout even when the test never asked for the text.
    text();
}

std::string StdoutCapture::text()
{
    // done_ makes the restore and the read happen once; a later call returns the same text.
    if (done_)
        return text_;
    done_ = true;
    // Flushes buffered printf output into the file before stdout is pointed back.
    fflush(stdout);
    dup2(saved_, STDOUT_FILENO);
    close(saved_);
    // The capture file shares one offset with the writes made through stdout, which leaves it at
    // the end, so it is rewound before reading.
    lseek(file_, 0, SEEK_SET);
    char buf[4096];
    ssize_t n;
    while ((n = read(file_, buf, sizeof(buf))) > 0)
        text_.append(buf, static_cast<size_t>(n));
    close(file_);
    return text_;
}

// Helpers for the tool's tests: the folders of the running copy, modal
// dialog driving and standard-output capture.
#ifndef RWSETTOOL_TOOL_TEST_SUPPORT_H
#define RWSETTOOL_TOOL_TEST_SUPPORT_H

#include <QMessageBox>
#include <QString>

#include <functional>
#include <string>
#include <vector>

// The temporary folder of this test process and the folder of its executable.
QString testTopDir();
QString testExeDir();

// What a test saw of one modal dialog.
struct SeenDialog {
    bool fileDialog = false;
    QString title;
    // File dialog: where it opened and the preselected file name.
    QString directory;
    QString fileName;
    QStringList nameFilters;
    // Message box.
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    bool hasParent = false;
};

// One answer to one modal dialog, in the order they appear: a file dialog
// gets the path (empty: cancel), a message box is confirmed with OK.
struct Answer {
    static Answer file(const QString& path) { return {true, path}; }
    static Answer cancel() { return {true, QString()}; }
    static Answer ok() { return {false, QString()}; }
    bool fileDialog;
    QString path;
};

// Runs the action (a button click) and answers the modal dialogs it opens.
// Every answer must be used; dialogs beyond them are rejected and reported.
std::vector<SeenDialog> runWithDialogs(const std::function<void()>& action,
                                       const std::vector<Answer>& answers);

// Captures what the code under test prints to standard output.
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    std::string text();

private:
    int saved_;
    int file_;
    bool done_ = false;
    std::string text_;
};

#endif

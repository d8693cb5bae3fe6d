#pragma once
#include <QDialog>

class QLineEdit;

// The about box: the program's name and its version.
class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
    QLineEdit* m_edit;  // 1008, the version
};

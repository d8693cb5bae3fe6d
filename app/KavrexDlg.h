#pragma once
#include <QDialog>

// The main window. Until its controls exist it is an empty modal dialog of the same title.
class CKavrexDlg : public QDialog {
    Q_OBJECT
public:
    explicit CKavrexDlg(QWidget* parent = nullptr);
};

#pragma once
#include <QDialog>

#include <string>

class QPlainTextEdit;

// The end-of-run report, read-only plain text.
class CReport : public QDialog {
    Q_OBJECT
public:
    CReport(const std::string& text, QWidget* parent = nullptr);
    QPlainTextEdit* m_edit;  // 1008

private:
    std::string m_strText;
};

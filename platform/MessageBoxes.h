#pragma once
#include <string>

// Message box types and answers, numbered as the program has always numbered them.
enum : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// Message boxes carry the application's name as caption.
inline constexpr const char* kAppCaption = "Kavrex";

// Shows message boxes on the GUI thread with plain-text formatting.
class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // Blocks until answered; from a thread other than the GUI's it waits for the GUI thread.
    virtual int Show(const std::string& text, const std::string& caption, unsigned type) = 0;
    // Shows the box later and returns at once.
    virtual void Post(const std::string& text, const std::string& caption, unsigned type) = 0;
};

MessageBoxes* GetMessageBoxes();
void SetMessageBoxes(MessageBoxes* boxes);

// Through the installed service; without one, the answer is that of the box's first button.
int ShowMessageBox(const std::string& text, unsigned type, const std::string& caption = kAppCaption);
void PostMessageBox(const std::string& text, unsigned type, const std::string& caption = kAppCaption);

#pragma once
#include <string>

class Device;

// What page workers and loaders need of the main window: posted cell texts and row images,
// and the check box that waives the NVRAM question. The window installs itself once; until
// then cells and images are dropped and the box reads unchecked.
class TaskWindow {
public:
    virtual ~TaskWindow() = default;
    // Never blocks; the key is the device record.
    virtual void PostTaskCell(const Device* key, const std::string& text, int column) = 0;
    virtual void PostTaskImage(const Device* key, int image) = 0;
    virtual int ErrorImage() const = 0;
    // "Игнорировать вкл. NVRam".
    virtual bool IsIgnoreNvramChecked() const = 0;
};

TaskWindow* GetTaskWindow();
void SetTaskWindow(TaskWindow* window);

void PostTaskCell(const Device* key, const std::string& text, int column);
void PostTaskErrorImage(const Device* key);
bool IsIgnoreNvramChecked();

// The window that shows the form on a platform. The form tells it of itself first thing in its
// constructor, before the first refresh runs, so that messages pumped during that refresh
// (a timer tick inside a warning box, say) already reach the form; and again with null when it
// goes away.
#pragma once

class TForm1;

class FormView {
public:
    virtual void Attach(TForm1* form) = 0;

protected:
    ~FormView() = default;
};

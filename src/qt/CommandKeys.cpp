// The keys that work the window's buttons from anywhere in it, without
// Tabbing round the controls to reach a button.
//
// They are taken as the key reaches the control, not as Qt shortcuts: with
// a screen reader running, Qt holds typed keys back until the reader has
// seen them, and a shortcut would run ahead of them ("Dora", Ctrl+S saved
// "Do"). Taken at the control, a key comes after everything typed before it.
#include "Controls.h"

#include <QAbstractSpinBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <vector>

namespace {

QKeyCombination CombinationOf(TCommandKeyCode key)
{
    switch (key) {
    case TCommandKeyCode::N: return Qt::CTRL | Qt::Key_N;
    case TCommandKeyCode::E: return Qt::CTRL | Qt::Key_E;
    case TCommandKeyCode::S: return Qt::CTRL | Qt::Key_S;
    case TCommandKeyCode::D: return Qt::CTRL | Qt::Key_D;
    case TCommandKeyCode::Home: return Qt::CTRL | Qt::Key_Home;
    case TCommandKeyCode::End: return Qt::CTRL | Qt::Key_End;
    case TCommandKeyCode::PageUp: return Qt::CTRL | Qt::Key_PageUp;
    case TCommandKeyCode::PageDown: return Qt::CTRL | Qt::Key_PageDown;
    case TCommandKeyCode::Z: return Qt::CTRL | Qt::Key_Z;
    case TCommandKeyCode::Y: return Qt::CTRL | Qt::Key_Y;
    case TCommandKeyCode::ShiftZ: return Qt::CTRL | Qt::SHIFT | Qt::Key_Z;
    case TCommandKeyCode::L: return Qt::CTRL | Qt::Key_L;
    }
    return {};
}

// Whether the focus is in a text field the user can type into: there the
// field's own undo and redo have the keys. Asked of the focus, not of the
// control the event is at, because a key the field leaves unused goes on
// to the window, which must not take it either.
bool FocusInEditableField(QWidget *window)
{
    QWidget *focus = window->focusWidget();
    if (auto *edit = qobject_cast<QLineEdit *>(focus))
        return !edit->isReadOnly(); // a spin box's own line too
    if (auto *spin = qobject_cast<QAbstractSpinBox *>(focus))
        return !spin->isReadOnly();
    if (auto *text = qobject_cast<QPlainTextEdit *>(focus))
        return !text->isReadOnly();
    return false;
}

// Watches the keys of every control in the window, and the window's own
// while no control has the focus.
class TCommandKeys : public QObject {
public:
    TCommandKeys(QWidget *window, std::vector<TCommandKey> keys) : QObject(window), keys_(std::move(keys)) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        // Ctrl+Home on the keypad (Num Lock off) is Ctrl+Home.
        const QKeyCombination pressed(key->modifiers() & ~Qt::KeypadModifier, Qt::Key(key->key()));
        for (const TCommandKey &k : keys_) {
            if (CombinationOf(k.key) != pressed)
                continue;
            if (k.fieldsKeep && FocusInEditableField(static_cast<QWidget *>(parent())))
                return false;
            // A held key works its button once, as a held Space or Return
            // does; the moves step on, as a held arrow does.
            if (!key->isAutoRepeat() || k.repeats)
                RunHandler(static_cast<QWidget *>(parent()), k.press);
            return true; // the field's own use of the key (Ctrl+Home, Ctrl+E) gives way
        }
        return false;
    }

private:
    std::vector<TCommandKey> keys_;
};

} // namespace

void TFormWindow::SetCommandKeys(const std::vector<TCommandKey> &keys)
{
    auto *watcher = new TCommandKeys(this, keys);
    installEventFilter(watcher);
    for (QWidget *control : findChildren<QWidget *>())
        control->installEventFilter(watcher);
}

// What the controls, the name field and the boxes share inside this front
// end: the watch on held keys, and the face a control takes for pictures.
#pragma once

#include <QKeyEvent>
#include <QObject>
#include <QWidget>

#include <map>
#include <vector>

// Tells a held key's repeats from presses, for every key event of the
// program. Repeats come marked as such, or (from an X server, when the pair
// is not yet queued together) as a release and a press with one and the
// same time stamp; a person cannot let go and press again within the same
// millisecond.
//
// While a box is up it acts only on keys pressed while it is up: a key held
// since before it appeared would otherwise answer it with its repeats (Return
// clicks the default button) or its release (a release of Space clicks the
// focused one), without the user having decided anything.
class TKeyGuard : public QObject {
public:
    bool IsRepeat(const QKeyEvent *key) const
    {
        if (key->isAutoRepeat())
            return true;
        const auto last = lastRelease_.find(key->key());
        return key->type() != QEvent::KeyRelease && key->timestamp() != 0 &&
               last != lastRelease_.end() && last->second == key->timestamp();
    }

    QWidget *box = nullptr;
    std::vector<int> pressedInBox;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        const bool repeat = IsRepeat(key);
        if (type == QEvent::KeyRelease)
            lastRelease_[key->key()] = key->timestamp();
        auto *w = qobject_cast<QWidget *>(watched);
        if (!box || !w || w->window() != box)
            return false;
        if (type != QEvent::KeyRelease && !repeat) {
            if (type == QEvent::KeyPress)
                pressedInBox.push_back(key->key());
            return false;
        }
        if (std::find(pressedInBox.begin(), pressedInBox.end(), key->key()) != pressedInBox.end())
            return false;
        // Accepting the override keeps the key from firing a shortcut
        // (Alt+J); the press and release themselves are dropped.
        event->accept();
        return true;
    }

private:
    std::map<int, ulong> lastRelease_;
};

// The one guard of the application object, watching from the first call on.
TKeyGuard &KeyGuard();

// The window's face holds every Windows-1252 character, so the font system is
// kept from searching other faces, which costs more at start-up than drawing
// the window. The control pictures that stand in for control bytes are in
// few faces: a control showing one may take it from another face.
void LetControlPicturesIn(QWidget *control, const QString &text);

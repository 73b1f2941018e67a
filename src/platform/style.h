#pragma once
// The style the program's widgets are drawn in: the platform's own, except
// for the icons Qt would read from image files while the main window is
// built, which are drawn here instead. Reading the first image from a file
// makes Qt load every image-format plugin it finds, with their libraries,
// to ask each whether it reads the format: several milliseconds before the
// window can show, for an arrow on the menu bar that appears only when the
// window is too narrow for its menus.
#include <QProxyStyle>

class Style : public QProxyStyle {
    Q_OBJECT
public:
    QIcon standardIcon(StandardPixmap icon, const QStyleOption *option = nullptr,
                       const QWidget *widget = nullptr) const override;

    // Makes a Style the application's style; call before the first widget.
    static void install();
};

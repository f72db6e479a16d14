#pragma once
#include <QMainWindow>

class QAction;

namespace tpx {

struct EntornoPrograma;
struct PerfilLey;

// The main window: the law menu. Each law item opens that law's request window modally,
// created afresh and discarded when closed; the booklet menu does the same with each law's
// booklet window.
class FrmInicio : public QMainWindow {
    Q_OBJECT
public:
    explicit FrmInicio(EntornoPrograma& entorno, QWidget* padre = nullptr);

    // The background picture (86 x 74 pixels) drawn in the middle of the window.
    static QPixmap Emblema();

private:
    void AbroLey(const PerfilLey& perfil);
    void AbroTalonario(const PerfilLey& perfil);

    EntornoPrograma& entorno_;
    QAction* mnuSalir_;
};

}  // namespace tpx

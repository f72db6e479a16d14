#pragma once
// The request window's "Cupón presentado" box: a coupon brought to the counter, typed by a
// barcode reader (its digits and Enter land here from any focus of the window when they arrive
// as a burst of 45 or more), pasted (line or PDF417 block) or opened as a picture or PDF. The
// comparison shows in two columns, on the paper and today, and the window is given the plan and
// installment so that "Imprimir" prints today's coupon.
#include <QElapsedTimer>
#include <QGroupBox>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "coupon/CuponPresentado.h"

class QKeyEvent;
class QLabel;
class QLineEdit;
class QToolButton;
class QTreeWidget;

namespace tpx {

struct EntornoPrograma;
struct PerfilLey;

class PanelCuponPresentado : public QGroupBox {
    Q_OBJECT
public:
    PanelCuponPresentado(const PerfilLey& perfil, EntornoPrograma& entorno, QWidget* padre);
    ~PanelCuponPresentado() override;

    static constexpr int Alto = 2520;               // twips
    static constexpr int DigitosLector = 45;        // a burst this long, then Enter, is a reader's
    static constexpr int IntervaloLectorMs = 50;    // keys closer than this come from a reader
    // The first digits of a burst reach their control as typed (no box takes more than 12: a
    // CUIT searched); the rest are held until the burst ends.
    static constexpr int DigitosLibres = 12;

    QLineEdit* Caja() const { return caja_; }
    // Reads the text (a payment line or a block) or the file and shows the comparison.
    void VerificoTexto(const QString& texto);
    void VerificoArchivo(const QString& archivo);
    // The dialog to choose a picture or PDF of the coupon (the menu's entry).
    void AbroArchivo();
    const std::optional<VerificacionCupon>& Ultima() const { return ultima_; }

signals:
    // The coupon is of this window's law, and today's coupon can be built: its plan and installment.
    void cuotaPresentada(qint64 presentacion, qint64 cuota);

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    void Verifico(const std::vector<CuponLeido>& lecturas);
    void Muestro(const VerificacionCupon& v);
    void MuestroFalla(const QString& texto);
    void Devuelvo();  // the held keys to the controls they were meant for

    const PerfilLey& perfil_;
    EntornoPrograma& entorno_;
    QLineEdit* caja_;
    QToolButton* menu_;
    QTreeWidget* comparacion_;
    QLabel* veredicto_;
    std::optional<VerificacionCupon> ultima_;

    // The keys held while they may be a reader's burst: each with the control it was meant for.
    struct Tecla {
        QObject* Destino;
        std::unique_ptr<QKeyEvent> Evento;
    };
    std::vector<Tecla> retenidas_;
    int digitosRafaga_ = 0;  // digits of the burst so far
    QString rafaga_;         // and their text
    QObject* destinoRafaga_ = nullptr;  // the control they went to (compared, never used)
    std::vector<std::pair<QPointer<QLineEdit>, QString>> antesRafaga_;  // boxes it typed into, as they were
    QElapsedTimer desdeUltima_;
    bool devolviendo_ = false;
};

}  // namespace tpx

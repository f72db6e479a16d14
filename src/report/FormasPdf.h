#pragma once
// A PDF's first pages turned into forms that every later page draws: the coupon's fixed part is
// written once per file rather than on every sheet.
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tpx {

// Rewrites, as it passes, the PDF that Qt's writer produces: its first `formas` pages (the fixed
// part of each sheet place, drawn alone) become form objects, and every later page draws the
// forms of its used places (told with Hoja(), before the writer writes that page) under its own
// content. The page contents are copied as they come, never held nor compressed again; only the
// small objects around them are rewritten, and the cross-reference table is written anew at the
// end. Anything the writer writes that this does not follow (an object where none was expected,
// offsets that do not match the writer's own table) leaves the filter failed: the file must then
// be given up, never kept.
class FormasPdf {
public:
    using Salida = std::function<void(const char* datos, std::size_t largo)>;
    FormasPdf(int formas, Salida salida);

    // The writer's bytes, in order.
    void Escribo(const char* datos, std::size_t largo);
    // The next sheet's used places (places 0 to `lugares` - 1), in sheet order.
    void Hoja(int lugares);
    // After the writer's last byte: the new cross-reference table and trailer. False (and
    // Falla() says why) when the writer's file could not be followed.
    bool Cierro();
    bool Fallado() const { return !falla_.empty(); }
    const std::string& Falla() const { return falla_; }

private:
    std::string Proceso();
    std::string_view Flujo(std::string_view datos);
    void Objeto(std::string_view texto, bool conFlujo);
    void Pagina(long numero, std::string texto);
    void Arbol(std::string texto);
    void Emito(std::string_view texto);
    void Fallo(const std::string& motivo);

    int formas_;
    Salida salida_;
    std::string pendiente_;    // bytes not yet taken apart (an object's text up to its stream)
    std::string tras_;         // a stream's first bytes, come with its object's text
    bool enFlujo_ = false;     // copying a stream's bytes through
    std::string ventana_;      // a stream's last bytes, where its end may begin
    bool enCola_ = false;      // the writer's own table and trailer, kept for Cierro()
    std::string cola_;
    std::size_t consumido_ = 0;  // the writer's bytes dealt with
    std::size_t salidos_ = 0;    // bytes given to the output
    std::map<long, std::pair<std::size_t, std::size_t>> objetos_;  // number -> writer's offset, ours
    int paginas_ = 0;
    std::deque<int> hojas_;
    std::vector<long> paginasFijas_;    // the first pages' objects: their numbers hold the placements
    std::map<long, long> contenidoFijo_;  // a first page's content -> its resources
    std::string caja_;                   // the first page's MediaBox
    std::set<long> recursosHoja_;        // resources of the later pages, given the forms
    std::vector<long> numerosForma_;     // the forms' objects
    std::string falla_;
};

}  // namespace tpx

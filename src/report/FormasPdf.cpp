/*
 * Takes apart a PDF that arrives in pieces of any size and passes it on with some objects changed.
 * Escribo sends each piece to Flujo inside a stream, to cola_ once the writer's table has begun,
 * else to Proceso, which gathers whole objects for Objeto. Objeto leaves page objects to Pagina
 * and the page tree to Arbol. Objects keep their numbers, so Cierro only has to write new offsets.
 * Order matters: a fixed page must come before its content, a sheet before its resources, the tree
 * after the fixed pages.
 */
#include "report/FormasPdf.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace tpx {

namespace {

// A stream's end is found by this text, not by /Length. It has 18 bytes, so Flujo keeps the last
// 17 to find one cut between two calls.
constexpr std::string_view FinFlujo = "\nendstream\nendobj\n";
constexpr std::string_view InicioFlujo = ">>\nstream\n";
constexpr std::string_view FinObjeto = "endobj\n";

// The number after `clave` in `texto` ("/Contents 11 0 R" gives 11); -1 when absent.
long NumeroTras(std::string_view texto, std::string_view clave) {
    const auto p = texto.find(clave);
    if (p == std::string_view::npos) return -1;
    std::size_t k = p + clave.size();
    // A digit must follow the key at once, so keys carry their own blank and "/Contents [" gives
    // -1. With an empty key, as in Objeto, the number must open the text.
    if (k >= texto.size() || !std::isdigit(static_cast<unsigned char>(texto[k]))) return -1;
    long n = 0;
    for (; k < texto.size() && std::isdigit(static_cast<unsigned char>(texto[k])); ++k) n = n * 10 + (texto[k] - '0');
    return n;
}

std::string Nombre(std::size_t forma) { return "/TpxF" + std::to_string(forma); }

std::string Referencia(long numero) { return std::to_string(numero) + " 0 R"; }

}  // namespace

FormasPdf::FormasPdf(int formas, Salida salida) : formas_(formas), salida_(std::move(salida)) {}

void FormasPdf::Fallo(const std::string& motivo) {
    if (falla_.empty()) falla_ = motivo;
}

// All output goes through here: salidos_ is the offset that Objeto and Cierro use for the new
// table.
void FormasPdf::Emito(std::string_view texto) {
    salidos_ += texto.size();
    salida_(texto.data(), texto.size());
}

void FormasPdf::Hoja(int lugares) { hojas_.push_back(lugares); }

void FormasPdf::Escribo(const char* datos, std::size_t largo) {
    std::string_view resto(datos, largo);
    while (!resto.empty() && !Fallado()) {
        if (enCola_) {
            cola_.append(resto);
            return;
        }
        if (enFlujo_) {
            resto = Flujo(resto);
            continue;
        }
        pendiente_.append(resto);
        resto = {};
        // Proceso can hand back the start of a stream that came with its object's text. resto is
        // just a view, so those bytes live in tras_ while the loop goes on to Flujo with them.
        tras_ = Proceso();
        resto = tras_;
    }
}

// Copies a stream's bytes; what follows its end comes back.
std::string_view FormasPdf::Flujo(std::string_view datos) {
    std::size_t corte = std::string_view::npos;
    // A marker cut between calls: with 17 bytes kept that end in "\nendstr", it is found at 10 and
    // corte is 10 + 18 - 17 = 11, the "eam\nendobj\n" still to copy. The window is shorter than
    // the marker, so such a match always ends inside the new bytes.
    std::string borde = ventana_;
    borde.append(datos.substr(0, FinFlujo.size() - 1));
    if (const auto p = borde.find(FinFlujo); p != std::string::npos)
        corte = p + FinFlujo.size() - ventana_.size();
    else if (const auto q = datos.find(FinFlujo); q != std::string_view::npos)
        corte = q + FinFlujo.size();
    if (corte == std::string_view::npos) {
        Emito(datos);
        consumido_ += datos.size();
        // The last bytes, where the end of the stream may begin.
        const std::size_t guardo = FinFlujo.size() - 1;
        std::string ultimos = ventana_;
        ultimos.append(datos.substr(datos.size() > guardo ? datos.size() - guardo : 0));
        ventana_ = ultimos.substr(ultimos.size() > guardo ? ultimos.size() - guardo : 0);
        return {};
    }
    Emito(datos.substr(0, corte));
    consumido_ += corte;
    enFlujo_ = false;
    ventana_.clear();
    return datos.substr(corte);
}

// Takes apart the pending bytes: comment lines, whole objects, an object's text up to its stream
// (whose first bytes come back), the writer's table.
std::string FormasPdf::Proceso() {
    while (!pendiente_.empty() && !Fallado()) {
        if (pendiente_[0] == '%') {
            const auto fin = pendiente_.find('\n');
            if (fin == std::string::npos) return {};
            Emito(std::string_view(pendiente_).substr(0, fin + 1));
            consumido_ += fin + 1;
            pendiente_.erase(0, fin + 1);
            continue;
        }
        if (pendiente_[0] == 'x') {
            if (pendiente_.size() < 5) return {};
            if (pendiente_.compare(0, 5, "xref\n") != 0) break;
            enCola_ = true;
            cola_ = std::move(pendiente_);
            pendiente_.clear();
            return {};
        }
        if (!std::isdigit(static_cast<unsigned char>(pendiente_[0]))) break;
        const auto fin = pendiente_.find(FinObjeto);
        const auto flujo = pendiente_.find(InicioFlujo);
        // A stream belongs to this object only if it opens before the first endobj; a later one is
        // of an object still to come in pendiente_.
        if (flujo != std::string::npos && (fin == std::string::npos || flujo < fin)) {
            const std::size_t largo = flujo + InicioFlujo.size();
            Objeto(std::string_view(pendiente_).substr(0, largo), true);
            consumido_ += largo;
            std::string resto = pendiente_.substr(largo);
            pendiente_.clear();
            enFlujo_ = true;
            ventana_.clear();
            return resto;
        }
        if (fin == std::string::npos) return {};
        const std::size_t largo = fin + FinObjeto.size();
        Objeto(std::string_view(pendiente_).substr(0, largo), false);
        consumido_ += largo;
        pendiente_.erase(0, largo);
    }
    if (!pendiente_.empty() && !Fallado()) Fallo("bytes inesperados del escritor de PDF");
    return {};
}

void FormasPdf::Objeto(std::string_view texto, bool conFlujo) {
    const long numero = NumeroTras(texto, "");
    if (numero <= 0 || texto.substr(0, std::to_string(numero).size() + 7) != std::to_string(numero) + " 0 obj\n")
        return Fallo("un objeto del PDF sin su número");
    // Recorded before consumido_ moves and before a byte of the object goes out, so both values
    // are offsets of its beginning, whichever branch emits it.
    if (!objetos_.emplace(numero, std::pair{consumido_, salidos_}).second)
        return Fallo("el objeto " + std::to_string(numero) + " del PDF está dos veces");
    std::string t(texto);
    // The newline in the key keeps /Pages from passing as /Page.
    if (!conFlujo && t.find("/Type /Page\n") != std::string::npos) return Pagina(numero, std::move(t));
    if (!conFlujo && t.find("/Type /Pages\n") != std::string::npos) return Arbol(std::move(t));
    // All the forms are named in the sheet's resources, used or not; the placement decides which
    // are drawn. Erasing the number marks it done, and one left over fails in Cierro.
    if (!conFlujo && recursosHoja_.erase(numero)) {
        const std::string clave = "/XObject <<\n";
        const auto p = t.find(clave);
        if (p == std::string::npos) return Fallo("recursos de una página sin imágenes");
        std::string formas;
        for (std::size_t k = 0; k < numerosForma_.size(); ++k)
            formas += Nombre(k) + " " + Referencia(numerosForma_[k]) + "\n";
        t.insert(p + clave.size(), formas);
    } else if (conFlujo) {
        // The stream keeps its bytes and its number; these keys make it a form, with the first
        // page's box and its own page's resources.
        if (const auto f = contenidoFijo_.find(numero); f != contenidoFijo_.end()) {
            const std::string clave = " 0 obj\n<<\n";
            const auto p = t.find(clave);
            if (p == std::string::npos) return Fallo("el contenido de una página fija sin su diccionario");
            t.insert(p + clave.size(), "/Type /XObject\n/Subtype /Form\n/BBox " + caja_ + "\n/Resources " +
                                           Referencia(f->second) + "\n");
            contenidoFijo_.erase(f);
        }
    }
    Emito(t);
}

// A page object: one of the first pages becomes the placement of the forms 0 to k (its number is
// free: the page leaves the document), a later one draws its sheet's forms first.
void FormasPdf::Pagina(long numero, std::string t) {
    const long contenido = NumeroTras(t, "/Contents ");
    const long recursos = NumeroTras(t, "/Resources ");
    if (contenido < 0 || recursos < 0) return Fallo("una página sin contenido o sin recursos");
    const int pagina = paginas_++;
    if (pagina < formas_) {
        if (caja_.empty()) {
            const auto p = t.find("/MediaBox ");
            const auto fin = p == std::string::npos ? p : t.find(']', p);
            if (fin == std::string::npos) return Fallo("una página sin su tamaño");
            caja_ = t.substr(p + 10, fin + 1 - (p + 10));
        }
        paginasFijas_.push_back(numero);
        contenidoFijo_[contenido] = recursos;
        numerosForma_.push_back(contenido);
        std::string dibujo;
        for (int k = 0; k <= pagina; ++k) dibujo += Nombre(static_cast<std::size_t>(k)) + " Do\n";
        // The page's number now holds a stream that draws forms 0 to pagina: the third page gives
        // the Do of /TpxF0, /TpxF1 and /TpxF2, 30 bytes. A sheet with 3 places can then point at
        // it.
        Emito(std::to_string(numero) + " 0 obj\n<<\n/Length " + std::to_string(dibujo.size()) + "\n>>\nstream\n" + dibujo +
              "\nendstream\nendobj\n");
        return;
    }
    if (hojas_.empty()) return Fallo("una página sin hoja");
    const int lugares = hojas_.front();
    hojas_.pop_front();
    if (lugares < 1 || lugares > formas_) return Fallo("una hoja con lugares fuera de la plantilla");
    const std::string viejo = "/Contents " + Referencia(contenido);
    const auto p = t.find(viejo);
    if (p == std::string::npos) return Fallo("una página sin su contenido");
    // The placement comes first in the array, so the sheet's own content is painted over it. With
    // fixed pages 7, 9 and 12, a sheet of 2 places with content 20 gets [9 0 R 20 0 R].
    t.replace(p, viejo.size(),
              "/Contents [" + Referencia(paginasFijas_[static_cast<std::size_t>(lugares - 1)]) + " " +
                  Referencia(contenido) + "]");
    recursosHoja_.insert(recursos);
    Emito(t);
}

// The page tree without the first pages.
void FormasPdf::Arbol(std::string t) {
    for (const long fija : paginasFijas_) {
        // The newlines on both sides keep page 5 from matching in "15 0 R"; the first one is left
        // in place for the next kid.
        const std::string kid = "\n" + Referencia(fija) + "\n";
        const auto p = t.find(kid);
        if (p == std::string::npos) return Fallo("una página fija fuera del árbol de páginas");
        t.erase(p + 1, kid.size() - 1);
    }
    const long cuenta = NumeroTras(t, "/Count ");
    if (cuenta < static_cast<long>(paginasFijas_.size())) return Fallo("el árbol de páginas sin su cuenta");
    const std::string viejo = "/Count " + std::to_string(cuenta);
    t.replace(t.find(viejo), viejo.size(), "/Count " + std::to_string(cuenta - static_cast<long>(paginasFijas_.size())));
    Emito(t);
}

bool FormasPdf::Cierro() {
    if (!Fallado() && (!enCola_ || enFlujo_ || !pendiente_.empty())) Fallo("el PDF quedó sin su tabla de objetos");
    // Sheets told and pages written must pair up exactly, with at least one sheet, and each
    // content or resource awaited must have come.
    if (!Fallado() && (paginas_ <= formas_ || !hojas_.empty() || !contenidoFijo_.empty() || !recursosHoja_.empty()))
        Fallo("las páginas del PDF no son las hojas dibujadas");
    // The writer's table: "xref\n0 N\n" and N entries of 20 bytes, then its trailer.
    long total = -1;
    std::size_t entradas = 0;
    if (!Fallado()) {
        total = NumeroTras(cola_, "xref\n0 ");
        // The search starts after "xref\n", so it finds the end of the "0 N" line; with no
        // newline, npos + 1 gives 0, caught below.
        entradas = cola_.find('\n', 5) + 1;
        if (total <= 0 || entradas == 0 || cola_.size() < entradas + 20 * static_cast<std::size_t>(total))
            Fallo("la tabla de objetos del PDF no se puede leer");
    }
    if (!Fallado()) {
        // Every object found where the writer says it wrote it: the file was followed right.
        std::size_t usados = 0;
        for (long n = 1; n < total; ++n) {
            const std::string_view linea = std::string_view(cola_).substr(entradas + 20 * static_cast<std::size_t>(n), 20);
            // An entry is 10 digits, a blank, 5 digits, a blank and the letter at 17; only 'n'
            // ones are in use.
            if (linea[17] != 'n') continue;
            ++usados;
            const auto o = objetos_.find(n);
            if (o == objetos_.end() || std::strtoull(std::string(linea.substr(0, 10)).c_str(), nullptr, 10) != o->second.first) {
                Fallo("el objeto " + std::to_string(n) + " del PDF no está donde dice su tabla");
                return false;
            }
        }
        // The loop proves that each entry in use has its object; equal counts then rule out an
        // object the table leaves out.
        if (usados != objetos_.size()) Fallo("objetos del PDF que su tabla no nombra");
    }
    const auto trailer = Fallado() ? std::string::npos : cola_.find("trailer\n", entradas);
    const auto inicio = trailer == std::string::npos ? trailer : cola_.find("startxref\n", trailer);
    if (!Fallado() && inicio == std::string::npos) Fallo("el PDF sin su cierre");
    if (Fallado()) return false;

    // Taken before the table goes out: startxref must give the offset where it begins.
    const std::size_t tabla = salidos_;
    std::string t = "xref\n0 " + std::to_string(total) + "\n0000000000 65535 f \n";
    char linea[21];
    for (long n = 1; n < total; ++n) {
        const auto o = objetos_.find(n);
        if (o == objetos_.end())
            std::snprintf(linea, sizeof linea, "%010d %05d f \n", 0, 0);
        else
            std::snprintf(linea, sizeof linea, "%010zu %05d n \n", o->second.second, 0);
        t += linea;
    }
    // The writer's trailer still holds: the total and the object numbers have not changed.
    t.append(cola_, trailer, inicio - trailer);
    t += "startxref\n" + std::to_string(tabla) + "\n%%EOF\n";
    Emito(t);
    return true;
}

}  // namespace tpx

// The search over a law's presentations file; apart from FichaPlan.cpp because the reader's
// field type and the writer's (through TablasLey.h) share a name.
#include <algorithm>
#include <cctype>

#include "common/Error.h"
#include "db/LectorDbf.h"
#include "ley/FichaPlan.h"
#include "ley/PerfilLey.h"

namespace tpx {

namespace {

std::string Numero(std::int64_t n) { return std::to_string(n); }

// The result is a view into the caller's characters and lives no longer than they do. The casts
// are needed because isspace is undefined for negative values, which the bytes of accented letters
// give where char is signed.
std::string_view Recorto(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

}  // namespace

// The constructor, destructor and moves are defined here because the header only declares
// FirmaArchivo, and unique_ptr needs the whole type to destroy it. A moved-from object is left
// with a null firma_, which is why the methods test it before reading through it.
BuscadorPlanes::BuscadorPlanes() : firma_(std::make_unique<FirmaArchivo>()) {}
BuscadorPlanes::~BuscadorPlanes() = default;
BuscadorPlanes::BuscadorPlanes(BuscadorPlanes&&) noexcept = default;
BuscadorPlanes& BuscadorPlanes::operator=(BuscadorPlanes&&) noexcept = default;

void BuscadorPlanes::Actualizo(const std::filesystem::path& archivoPres, const PerfilLey& perfil) {
    const FirmaArchivo firma = FirmaDe(archivoPres);
    // A negative Tamanio never counts as unchanged, even when both signatures are equal, so such a
    // file goes on to the reading below.
    if (archivoPres == archivo_ && firma_ && firma == *firma_ && firma.Tamanio >= 0) return;
    // Emptied before the reading: if it throws, searches find nothing rather than the earlier
    // file's plans, and the empty archivo_ makes the next call read again.
    archivo_.clear();
    presentaciones_.clear();
    cuits_.clear();
    cuitsTexto_.clear();
    nombres_.clear();
    nombresPlegados_.clear();
    inicios_.clear();

    const LectorDbf lector(archivoPres);
    const std::string campoPresen = perfil.Columna(TablaLey::Pres, "NPRESEN"),
                      campoCuit = perfil.Columna(TablaLey::Pres, "NCUIT"),
                      campoNombre = perfil.Columna(TablaLey::Pres, "CAPYNOM");
    const int iPresen = lector.IndiceCampo(campoPresen), iCuit = lector.IndiceCampo(campoCuit),
              iNombre = lector.IndiceCampo(campoNombre);
    if (iPresen < 0 || iCuit < 0 || iNombre < 0)
        throw ErrorTpx("El archivo " + archivoPres.string() + " no tiene los campos " + campoPresen + ", " + campoCuit +
                       " y " + campoNombre + ".");
    BloqueDbf bloque;
    // Filled apart and moved into the members only after the last record. Position i is the same
    // plan in every list, so each record kept must push exactly one entry to each.
    std::vector<std::int64_t> presentaciones, cuits;
    std::vector<std::string> cuitsTexto, nombres;
    std::string plegados;
    std::vector<std::uint32_t> inicios;
    for (std::uint32_t n = 0; n < lector.Registros(); ++n) {
        const char* registro = lector.Registro(n, bloque, true);
        if (!registro) continue;  // deleted
        const Valor presen = lector.Campo(registro, static_cast<std::size_t>(iPresen), n);
        if (presen.EsNulo()) continue;
        const Valor cuit = lector.Campo(registro, static_cast<std::size_t>(iCuit), n);
        const Valor nombre = lector.Campo(registro, static_cast<std::size_t>(iNombre), n);
        presentaciones.push_back(presen.AEntero("NPRESEN"));
        // A blank CUIT is held as 0 with an empty text: no digits can match it, but the plan is
        // still found by name.
        cuits.push_back(cuit.EsNulo() ? 0 : cuit.AEntero("NCUIT"));
        cuitsTexto.push_back(cuits.back() > 0 ? Numero(cuits.back()) : std::string());
        nombres.push_back(nombre.EsTexto() ? nombre.ATexto() : std::string());
        // The start is noted before the name is added. "GOMEZ RAUL" and "PAZ ANA" give "GOMEZ
        // RAUL\nPAZ ANA\n" with starts 0 and 11.
        inicios.push_back(static_cast<std::uint32_t>(plegados.size()));
        plegados += Plegado(nombres.back());
        plegados += '\n';
    }
    presentaciones_ = std::move(presentaciones);
    cuits_ = std::move(cuits);
    cuitsTexto_ = std::move(cuitsTexto);
    nombres_ = std::move(nombres);
    nombresPlegados_ = std::move(plegados);
    inicios_ = std::move(inicios);
    archivo_ = archivoPres;
    firma_ = std::make_unique<FirmaArchivo>(lector.Firma());
}

bool BuscadorPlanes::AlDia(const std::filesystem::path& archivoPres) const {
    if (archivoPres != archivo_ || !firma_) return false;
    const FirmaArchivo firma = FirmaDe(archivoPres);
    return firma == *firma_ && firma.Tamanio >= 0;
}

std::vector<PlanEncontrado> BuscadorPlanes::Busco(std::string_view texto, std::size_t maximo, bool* hayMas) const {
    std::vector<PlanEncontrado> r;
    if (hayMas) *hayMas = false;
    const std::string_view buscado = Recorto(texto);
    // Returns false only when a match arrives with the list already full. With `maximo` 2, two
    // matches leave `*hayMas` false and a third sets it and ends the search.
    auto agrego = [&](std::size_t i) {
        if (r.size() == maximo) {
            if (hayMas) *hayMas = true;
            return false;
        }
        r.push_back({presentaciones_[i], cuits_[i], nombres_[i]});
        return true;
    };
    // Digits and separators alone mean a CUIT search, matched anywhere in the number: "345-6"
    // looks for "3456". A single digit ends here and is not tried as a name.
    if (const std::string cifras = CifrasDeCuit(buscado); !cifras.empty()) {
        if (cifras.size() < 2) return r;
        for (std::size_t i = 0; i < cuitsTexto_.size(); ++i)
            if (cuitsTexto_[i].find(cifras) != std::string::npos && !agrego(i)) break;
        return r;
    }
    const std::string plegado = Plegado(buscado);
    // The names are kept one to a line: a text of several lines matches none.
    if (plegado.size() < 3 || plegado.find('\n') != std::string::npos) return r;
    // Words in any order: "raul gomez" finds "GOMEZ RAUL ALBERTO". The rows holding the longest
    // word are looked at for the others.
    std::vector<std::string_view> palabras;
    // Cuts at spaces. The last word has no space after it, so npos is brought down to the text's
    // size; repeated spaces give no empty word.
    for (std::size_t i = 0; i < plegado.size();) {
        const std::size_t fin = std::min(plegado.find(' ', i), plegado.size());
        if (fin > i) palabras.push_back(std::string_view(plegado).substr(i, fin - i));
        i = fin + 1;
    }
    if (palabras.empty()) return r;
    const std::string_view guia =
        *std::max_element(palabras.begin(), palabras.end(), [](auto a, auto b) { return a.size() < b.size(); });
    for (std::size_t desde = 0;;) {
        const std::size_t hallado = nombresPlegados_.find(guia, desde);
        if (hallado == std::string::npos) break;
        // The first start past the hit, less one, is its row: with starts 0 and 11, a hit at 15
        // gives row 1. The starts must stay in ascending order for this, and no word holds '\n',
        // so a hit cannot straddle two names.
        const auto fila = static_cast<std::size_t>(
            std::upper_bound(inicios_.begin(), inicios_.end(), static_cast<std::uint32_t>(hallado)) - inicios_.begin() - 1);
        const std::size_t finFila = fila + 1 < inicios_.size() ? inicios_[fila + 1] : nombresPlegados_.size();
        const std::string_view nombre = std::string_view(nombresPlegados_).substr(inicios_[fila], finFila - inicios_[fila]);
        const bool todas = std::all_of(palabras.begin(), palabras.end(),
                                       [&](std::string_view w) { return nombre.find(w) != std::string_view::npos; });
        if (todas && !agrego(fila)) break;
        // On to the next name: one row per plan however often the text appears in its name.
        desde = fila + 1 < inicios_.size() ? inicios_[fila + 1] : nombresPlegados_.size();
    }
    return r;
}

}  // namespace tpx

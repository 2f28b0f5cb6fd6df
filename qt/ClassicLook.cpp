/*
 * Gives the Qt application a classic Windows appearance and draws centred text from a bitmap font
 * at its own pixel sizes. ApplyClassicLook loads the font files into the shared Faces() record,
 * which FormFont, ScalableFont and ClassicText consult, so it has to run before them if they are
 * to find the fonts. ClassicText objects are cached by character height and are not rebuilt when
 * the faces change. Where the bitmap face is missing or the display is scaled, drawing falls back
 * to other fonts.
 */
#include "qt/ClassicLook.h"

#include <QApplication>
#include <QFile>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QPointer>
#include <QStyleFactory>
#include <cmath>
#include <map>
#include <memory>

#include "resources/WindowLayout.h"

namespace {

// The classic button-face scheme.
constexpr QRgb kButtonFace = 0xd4d0c8;
constexpr QRgb kButtonHighlight = 0xffffff;
constexpr QRgb kButtonShadow = 0x808080;
constexpr QRgb kDarkShadow = 0x404040;
constexpr QRgb kWindowText = 0x000000;
constexpr QRgb kSelection = 0x0a246a;
constexpr QRgb kGrayText = 0x808080;

constexpr const char* kTahomaFamily = "Tahoma";
constexpr qreal kWholeFactorTolerance = 1e-6;
constexpr const char* kIconFiles[] = {":/icons/korvant-fwupdate-48.png",
                                      ":/icons/korvant-fwupdate-128.png"};

struct LoadedFont {
    QByteArray data;  // the font file, for drawing its larger strikes
    bool registered = false;
};

// A null path, an unreadable file and a font Qt refuses (a negative id) all leave registered
// false.
LoadedFont LoadFont(const char* path) {
    LoadedFont loaded;
    if (path == nullptr) {
        return loaded;
    }
    QFile file(QString::fromLatin1(path));
    if (file.open(QIODevice::ReadOnly)) {
        loaded.data = file.readAll();
        loaded.registered = QFontDatabase::addApplicationFontFromData(loaded.data) >= 0;
    }
    return loaded;
}

// The faces ApplyClassicLook loaded.
struct ClassicFaces {
    LoadedFont msSansSerif;
    bool tahoma = false;
};

ClassicFaces& Faces() {
    static ClassicFaces faces;
    return faces;
}

const LoadedFont& MsSansSerif() {
    return Faces().msSansSerif;
}

bool HaveTahoma() {
    return Faces().tahoma;
}

// The bitmap face fits only where every screen shows one device pixel per pixel.
bool BitmapFaceFits() {
    // The application's ratio is the highest among its screens, so a single scaled one rules the
    // face out.
    return qGuiApp == nullptr || qGuiApp->devicePixelRatio() == 1.0;
}

// The strike whose ascent reaches the character height: for this font the character height
// (the em) equals the ascent of its strike (11 in the 13-pixel cell, 16 in the 20-pixel one).
QRawFont StrikeFor(const QByteArray& data, int characterHeight) {
    // Sizes from the height up to twice it are tried in turn; for 16 that is 16 to 32. An invalid
    // font comes back when the data does not load or no size reaches the height, and ClassicText
    // tests for that with isValid.
    for (int cell = characterHeight; cell <= 2 * characterHeight; ++cell) {
        QRawFont raw(data, cell, QFont::PreferNoHinting);
        if (!raw.isValid()) {
            return {};
        }
        if (raw.ascent() >= characterHeight) {
            return raw;
        }
    }
    return {};
}

// Where centred text of `size` goes in `area`.
QPoint Centred(const QRect& area, QSize size) {
    // Text larger than the area overhangs on both sides: a width of 51 in 40 gives (40 - 51) / 2 =
    // -5.
    return {area.left() + (area.width() - size.width()) / 2,
            area.top() + (area.height() - size.height()) / 2};
}

}  // namespace

void SetDisplayScaling() {
    // Qt needs this policy set before the application object exists. Round turns a factor of 1.25
    // into 1 and 1.5 into 2.
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::Round);
}

int WholeScaleFactor(qreal ratio) {
    const qreal whole = std::round(ratio);
    // 1.5 rounds to 2 but lies 0.5 away, so it gives 0, while 2.0000001 gives 2. A ratio that
    // rounds below 1 gives 0.
    return whole >= 1 && std::abs(ratio - whole) < kWholeFactorTolerance ? static_cast<int>(whole)
                                                                         : 0;
}

QPalette ClassicPalette() {
    QPalette palette;
    // QColor ignores the alpha bits of a QRgb, so the constants, which leave them zero, still give
    // opaque colours.
    const QColor face(kButtonFace);
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, face);
        palette.setColor(group, QPalette::Button, face);
        palette.setColor(group, QPalette::Midlight, face);
        palette.setColor(group, QPalette::Light, QColor(kButtonHighlight));
        palette.setColor(group, QPalette::Mid, QColor(kButtonShadow));
        palette.setColor(group, QPalette::Dark, QColor(kButtonShadow));
        palette.setColor(group, QPalette::Shadow, QColor(kDarkShadow));
        palette.setColor(group, QPalette::Base, QColor(kButtonHighlight));
        palette.setColor(group, QPalette::Highlight, QColor(kSelection));
        palette.setColor(group, QPalette::HighlightedText, QColor(kButtonHighlight));
        const QColor text(group == QPalette::Disabled ? kGrayText : kWindowText);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::Text, text);
    }
    return palette;
}

void ApplyClassicLook(QApplication& app, const ClassicFontFiles& fonts) {
    // The faces come first because FormFont, called below, reads them. For Tahoma only the success
    // of its registration is kept.
    Faces() = {LoadFont(fonts.msSansSerif), LoadFont(fonts.tahoma).registered};
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Windows")));
    app.setPalette(ClassicPalette());
    app.setFont(FormFont(kFormFontPx));
    QApplication::setWindowIcon(ProgramIcon());
}

QIcon ProgramIcon() {
    // The icon is compiled into this static library, which the linker would drop unasked.
    static const bool registered = [] {
        Q_INIT_RESOURCE(ProgramIcon);
        return true;
    }();
    (void)registered;
    QIcon icon;
    for (const char* file : kIconFiles) {
        icon.addFile(QString::fromLatin1(file));
    }
    return icon;
}

bool HaveMsSansSerif() {
    return MsSansSerif().registered;
}

QFont FormFont(int characterHeight) {
    if (!HaveMsSansSerif() || !BitmapFaceFits()) {
        return ScalableFont(characterHeight);
    }
    QFont font(QString::fromLatin1(kFormFontFamily));
    // A pixel size, unlike a point size, does not vary with the screen's DPI, so the request stays
    // on the intended strike.
    font.setPixelSize(characterHeight);
    font.setStyleStrategy(QFont::PreferBitmap);
    return font;
}

QFont ScalableFont(int characterHeight) {
    QFont font(QString::fromLatin1(HaveTahoma() ? kTahomaFamily : kFallbackFamily));
    font.setPixelSize(characterHeight);
    return font;
}

// Lives as long as the application object, like the fonts it holds.
class ClassicTextCache : public QObject {
public:
    using QObject::QObject;
    std::map<int, std::unique_ptr<ClassicText>> entries;
};

const ClassicText& ClassicText::ForCharacterHeight(int characterHeight) {
    static QPointer<ClassicTextCache> cache;
    if (cache.isNull()) {
        // The application owns the cache and deletes it at its own end. The QPointer then turns
        // null, so a later application gets a new cache, but references handed out before are no
        // longer valid.
        cache = new ClassicTextCache(QCoreApplication::instance());
    }
    auto& entry = cache->entries[characterHeight];
    if (!entry) {
        entry.reset(new ClassicText(characterHeight));
    }
    return *entry;
}

ClassicText::ClassicText(int characterHeight)
    : fallback_(FormFont(characterHeight)), scalable_(ScalableFont(characterHeight)) {
    if (HaveMsSansSerif()) {
        // raw_ stays invalid when this is skipped or finds no strike, and the methods below then
        // use fallback_.
        raw_ = StrikeFor(MsSansSerif().data, characterHeight);
    }
}

int ClassicText::lineHeight() const {
    if (raw_.isValid()) {
        return static_cast<int>(raw_.ascent() + raw_.descent());
    }
    return QFontMetrics(fallback_).height();
}

int ClassicText::width(const QString& text) const {
    if (raw_.isValid()) {
        qreal total = 0;
        for (const QPointF& advance :
             raw_.advancesForGlyphIndexes(raw_.glyphIndexesForString(text))) {
            total += advance.x();
        }
        return static_cast<int>(total);
    }
    return QFontMetrics(fallback_).horizontalAdvance(text);
}

void ClassicText::drawCentred(QPainter& painter, const QRect& area, const QString& text) const {
    if (!raw_.isValid() || painter.device()->devicePixelRatioF() != 1.0) {
        // On a scaled device a valid strike gives way to scalable_. The text is measured here with
        // QFontMetrics because width() and lineHeight() would still answer for the strike.
        const QFont& font = raw_.isValid() ? scalable_ : fallback_;
        const QFontMetrics metrics(font);
        const QPoint topLeft = Centred(area, {metrics.horizontalAdvance(text), metrics.height()});
        painter.setFont(font);
        // drawText takes the baseline, not the top, hence the added ascent.
        painter.drawText(topLeft + QPoint(0, metrics.ascent()), text);
        return;
    }
    const QPoint topLeft = Centred(area, {width(text), lineHeight()});
    const QList<quint32> glyphs = raw_.glyphIndexesForString(text);
    QList<QPointF> positions;
    qreal x = 0;
    for (const QPointF& advance : raw_.advancesForGlyphIndexes(glyphs)) {
        // A glyph starts where the advances before it end: advances of 6, 3 and 7 give positions
        // 0, 6 and 9.
        positions.append(QPointF(x, 0));
        x += advance.x();
    }
    QGlyphRun run;
    run.setRawFont(raw_);
    run.setGlyphIndexes(glyphs);
    run.setPositions(positions);
    painter.drawGlyphRun(QPointF(topLeft.x(), topLeft.y() + raw_.ascent()), run);
}

QString ClassicText::description() const {
    if (raw_.isValid()) {
        return QStringLiteral("%1, %2-pixel strike")
            .arg(raw_.familyName())
            .arg(static_cast<int>(raw_.ascent() + raw_.descent()));
    }
    // QFont reports the family asked for here, which the system may have replaced with another
    // when drawing.
    return QStringLiteral("%1 %2 px (fallback)").arg(fallback_.family()).arg(fallback_.pixelSize());
}

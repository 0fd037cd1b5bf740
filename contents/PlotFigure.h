// What kvd plot draws, apart from how it is drawn: the panels stacked under one time axis, a curve per file
// and body with its legend, and the words around them, made from each file's curves (contents/BodyCurves.h).
#pragma once

#include <string>
#include <vector>

#include "contents/BodyCurves.h"
#include "contents/TimeSeries.h"
#include "file/KvdFile.h"
#include "records/HostBodies.h"

namespace kvdtool {

struct Panel {
    std::string label;
    const char* colour;
    // Spans narrower than this are rounding noise of the values, and are drawn as flat.
    double minimumSpan;
};

// The words around the panels.
struct FigureTexts {
    std::string title;
    std::string subtitle;
    std::string timeLabel;
};

// One body of one file, a series for each panel; its legend names it where several are drawn.
struct Run {
    std::string legend;
    std::vector<Series> series;
};

struct Figure {
    FigureTexts texts;
    std::vector<Panel> panels;
    std::vector<Run> runs;
};

// What the values were multiplied by, and the units the axes name: the file's own where none is given.
struct FigureSettings {
    double lengthScale = 1.0;
    double timeScale = 1.0;
    std::string lengthUnit;
    std::string timeUnit;
    bool unwrap = true;
};

// One file drawn: its path as given, the time of its reference step, the size of its model
// (PositionScale) and the curves of its bodies, in the order of the first file's.
struct FigureFile {
    std::string path;
    float referenceTime = 0.0f;
    double positionScale = 0.0;
    std::vector<BodyCurves> curves;
};

// The size of the model: the largest position coordinate of any member at the reference step. Throws
// ReadFailure when the file changed.
double PositionScale(kvd::KvdFile& file);

// The figure of the files' curves: panels x, y, z, the three angles and one per mode any flexible body
// has; a curve per file and body, named by the file where one body is drawn, by the body in one file,
// else by both. The curves are moved out of files.
Figure MakeFigure(const FigureSettings& settings, const std::vector<kvd::HostBody>& bodies,
                  std::vector<FigureFile>& files);

}  // namespace kvdtool

#pragma once

// The window platform: what every window of the program is built with.
//
//   auto* w = new QWidget;                                     // a list window
//   w->setFont(designFont("MS Sans Serif", 8));                 // the declared font
//   auto* resizer = new Resizer(w, QSize(380, 220));            // designed size, DU
//   auto* close = labelled(new QPushButton(QStringLiteral("&Закрыть"), w), "?CLOSE");
//   close->setIcon(standardIcon("WACLOSE.ICO"));
//   setStatusMessage(close, QStringLiteral("Закрыть окно"), QStringLiteral("Закрыть"));
//   resizer->add(close, QRect(330, 200, 45, 14), ResizeKind::Anchor);
//   addChildWindow(context, w, {"BROWSE_NASTR", QStringLiteral("Browse_Nastr")});  // app/ui/Procedures.h
//
// Pieces (each header says more):
//   DialogUnits         dialog units of a font <-> pixels
//   Fonts               designFont(), the Windows-font substitutions
//   Resizer             the resizing convention (geometry in ResizeGeometry.h)
//   WindowPlacement     placement in QOR_W.INI, restored on open, saved on close
//   StatusMessages      status-bar message and tooltip of a control or action
//   GuiMessagePresenter the program's and the library's modal boxes
//   Labels              objectName = design label
//   StandardIcons       the design's standard icons from the theme
//   ProgramPrinter      the program's one printer and its set-up dialog

#include "platform/widgets/ResizeGeometry.h"
#include "platform/widgets/ui/DialogUnits.h"
#include "platform/gui/Fonts.h"
#include "platform/widgets/ui/GuiMessagePresenter.h"
#include "platform/widgets/ui/Labels.h"
#include "platform/widgets/ui/ProgramPrinter.h"
#include "platform/widgets/ui/Resizer.h"
#include "platform/widgets/ui/StandardIcons.h"
#include "platform/widgets/ui/StatusMessages.h"
#include "platform/widgets/ui/WindowPlacement.h"

// The figure's point model and pose cycle, cut into the tables that the
// renderer walks every frame.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t FigureRecordCount = 21228;
constexpr int32_t FigureRecordBytes = 16;
constexpr int32_t PoseCount = 100;
constexpr int32_t MotionColumns = 6;
constexpr int32_t MotionFileBytes = PoseCount * MotionColumns * 4;
constexpr int32_t SliceTotal = 190;
constexpr int32_t SliceCapacity = 270;
constexpr int32_t AlongMin = 148;
constexpr int32_t AlongMax = 719;
// The limb is cut into slices SliceSpacing model units thick along it, the
// first starting LimbStartDistance units from the pivot.
constexpr int32_t LimbStartDistance = 150;
constexpr int32_t SliceSpacing = 3;
// Angles are whole steps of pi/256, with pi taken to six decimals: a turn is
// very nearly StepsPerTurn steps. The angle tables run over two turns, from
// one turn back at entry 0 through angle 0 at entry StepsPerTurn.
constexpr double AngleStep = 3.141592 / 256;
constexpr int32_t StepsPerTurn = 512;
constexpr int32_t AngleTableSize = 2 * StepsPerTurn;

// Joint angles of both limbs for every pose, in angle-table steps.
extern int32_t MotionTable[PoseCount][MotionColumns];
extern int32_t SliceCount[SliceTotal];
extern int32_t SliceSide[SliceTotal][SliceCapacity];    // side + 120
extern int32_t SliceAcross[SliceTotal][SliceCapacity];  // across - 256
extern int32_t SliceShade[SliceTotal][SliceCapacity];   // the low byte is the grey
// 16.16 fixed point; entry j is the angle j - StepsPerTurn steps.
extern int32_t SineTable[AngleTableSize];
extern int32_t CosineTable[AngleTableSize];

// Reads "pierna8.3d" and "motion.ani" from the working directory and builds
// every table. A missing file, a short model file or a record that fits no
// slice ends the run through ExitFatally with one line and status 1.
void LoadFigureData();

// The steps of the loader on bytes already in memory, for the data generator.
// Fills the slice tables from FigureRecordCount records; returns -1, or the
// index of the first record that fits no slice, writing why into `reason`.
int32_t BuildSliceTables(const uint8_t* records, char* reason, size_t reasonSize);
// Fills the MotionTable from up to MotionFileBytes bytes; missing values are 0.
void BuildMotionTable(const uint8_t* bytes, size_t byteCount);
void BuildAngleTables();

/*
 * Declares the device list view, which holds its LoadListModel by value and offers row lookups and
 * image indices taken from the model's constants.
 */
#pragma once
#include "LoadListModel.h"

#include <QTreeView>

class CKavrexDlg;
class Device;

// The device list (control 1001): a flat report view over LoadListModel.
class CLoadList : public QTreeView {
    Q_OBJECT
public:
    explicit CLoadList(QWidget* parent = nullptr);

    void Init(CKavrexDlg* owner);
    int AddTask(Device* device);
    bool SetRowImage(int row, int image);
    int FindRow(const Device* key) const { return m_model.FindRow(key); }
    LoadListModel& Model() { return m_model; }
    const LoadListModel& Model() const { return m_model; }

    // Image indices for the row states, starting from the model's enum values; SetRowImage takes
    // one of these indices.
    int m_nImgInitial = LoadListModel::kImgInitial;
    int m_nImgError = LoadListModel::kImgError;
    int m_nImgSuccess = LoadListModel::kImgSuccess;
    int m_nImgAttention = LoadListModel::kImgAttention;

private:
    LoadListModel m_model;
};

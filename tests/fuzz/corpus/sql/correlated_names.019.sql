select c1.FItemID from lxrelate c1, lxmaterial c2
where lxmaterial.FItemID = lxrelate.FMaterialID and lxmaterial.FName = '铝'
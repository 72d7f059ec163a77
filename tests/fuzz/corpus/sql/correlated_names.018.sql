select c1.FItemID, c2.FName, c1.FQty from lxrelate c1, lxmaterial c2
where lxmaterial.FItemID = lxrelate.FMaterialID order by c1.FItemID
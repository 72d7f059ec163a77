select FID from pitest p where exists (select * from lxrelate c1, lxmaterial c2
  where lxmaterial.FItemID = lxrelate.FMaterialID and lxrelate.FQty > 2 and c2.FItemID = p.FID)
SELECT 名称 FROM 零件
WHERE 名称 = '铜' AND